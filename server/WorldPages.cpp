/*
 * Builds two complete HTML pages as strings: the head with its inline stylesheet, one card of
 * content, then the closing tags. The world page turns stored rows into table cells and passes
 * their text through HtmlEscape, while fixed markup is appended as it is. Nothing is shared but
 * constants, so pages can be rendered on several threads at once.
 */
#include "WorldPages.h"

#include <ctime>

namespace tw::world {
namespace {

// Sent inside each page, so a browser needs no second request for it. The rule for the first body
// row highlights the leader by position alone, which relies on the rows arriving best first.
constexpr const char* Style = R"CSS(
  :root { color-scheme: light; }
  body { margin: 0; font-family: "Liberation Sans", Arial, Helvetica, sans-serif;
         background: linear-gradient(#bfe3ff, #1d5f9e 70%, #0c2f55); min-height: 100vh; color: #10243a; }
  main { max-width: 760px; margin: 0 auto; padding: 32px 16px 48px; }
  .card { background: #fffdf5; border-radius: 14px; box-shadow: 0 8px 28px rgba(0,0,0,.25); padding: 24px 28px; }
  h1 { margin: 0 0 4px; font-size: 30px; color: #1d4f8a; }
  .sub { margin: 0 0 20px; color: #4b6078; }
  table { width: 100%; border-collapse: collapse; font-size: 16px; }
  th { text-align: left; padding: 8px 10px; border-bottom: 2px solid #1d4f8a; color: #1d4f8a; }
  td { padding: 7px 10px; border-bottom: 1px solid #e2e6ea; }
  tbody tr:nth-child(even) td { background: #f3f7fb; }
  tbody tr:first-child td { font-weight: bold; color: #c01818; }
  .num { text-align: right; font-variant-numeric: tabular-nums; }
  .muted { color: #8a96a3; font-style: italic; }
  .empty { padding: 24px 0; text-align: center; color: #4b6078; }
  a { color: #1d4f8a; }
  footer { margin-top: 18px; font-size: 13px; color: #4b6078; }
)CSS";

// Takes the title as plain text and escapes it here; a title escaped beforehand would show its
// character references. The body and main elements it opens are closed by Tail.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         HtmlEscape(title) + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n<main>\n";
}

constexpr const char* Tail = "</main>\n</body>\n</html>\n";

// Takes seconds since the Unix epoch and formats them in UTC: 86400 gives 1970-01-02 00:00. A time
// whose year does not fit the calendar structure gives an empty string, so the cell stays blank
// and the page still renders.
std::string FormatDate(int64_t when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "";
  char buf[32];
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so it is not read.
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) ? std::string(buf) : std::string();
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string RenderWorldPage(const std::vector<StoredScore>& rows) {
  std::string html = Head("Tarnwick Multiplayer - World High Scores");
  html += "<div class=\"card\">\n<h1>World High Scores</h1>\n"
          "<p class=\"sub\">Tarnwick Multiplayer &middot; the best single-player results</p>\n";
  if (rows.empty()) {
    html += "<p class=\"empty\">No results yet. Land some fish and send yours!</p>\n";
  } else {
    html += "<table>\n<thead><tr><th class=\"num\">#</th><th>Name</th><th class=\"num\">Score</th>"
            "<th>Note</th><th>Date (UTC)</th></tr></thead>\n<tbody>\n";
    int rank = 0;
    for (const StoredScore& r : rows) {
      // The rank is the position in the list, so two rows with the same score still get different
      // numbers, such as 1 and 2.
      html += "<tr><td class=\"num\">" + std::to_string(++rank) + "</td><td>";
      // The placeholder is markup of our own and must skip the escaping that a real name gets.
      html += r.Name.empty() ? std::string("<span class=\"muted\">no name</span>") : HtmlEscape(r.Name);
      html += "</td><td class=\"num\">" + HtmlEscape(std::to_string(r.Score)) + "</td><td>" +
              HtmlEscape(r.Add) + "</td><td>" + HtmlEscape(FormatDate(r.When)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
  }
  html += "<footer><a href=\"/\">Tarnwick Multiplayer home</a></footer>\n</div>\n";
  return html + Tail;
}

std::string RenderHomePage() {
  std::string html = Head("Tarnwick Multiplayer");
  html += "<div class=\"card\">\n<h1>Tarnwick Multiplayer</h1>\n"
          "<p class=\"sub\">A 2D arcade fishing game for up to six players.</p>\n"
          "<p>Sink your hook, reel in the catch and land every fish the level asks for before the "
          "clock runs out. Play alone for the high-score table, or against up to five friends "
          "over the network.</p>\n"
          "<p><a href=\"/cgi/version.pl?prg=Tarnwick&amp;show&amp;type=0\">See the world high "
          "scores</a></p>\n</div>\n";
  return html + Tail;
}

}  // namespace tw::world
