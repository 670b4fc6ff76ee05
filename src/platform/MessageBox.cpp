/*
 * Shows a modal box by running an event loop of its own until the player dismisses it. The text is
 * wrapped and rendered to textures once; the layout follows from their sizes, and each redraw
 * copies the same textures over the last frame. The loop tracks what was pressed while the box was
 * up, and a release counts only if its press was seen here. Whatever is still down at the end
 * passes to HeldByBox, whose Swallow later picks out those releases for the caller.
 */
#include "platform/MessageBox.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <vector>

#include "platform/SdlSurface.h"
#include "platform/Types.h"

namespace tw {
namespace {

// In the game's colours: deep sea blue, white text, the menu's blue button
// lit in its yellow.
constexpr SDL_Color kFill{16, 42, 92, 255}, kText{255, 255, 255, 255}, kLit{255, 210, 0, 255},
    kButton{40, 125, 255, 255};
constexpr int kMaxTextWidth = 520, kMinWidth = 320, kPad = 28, kButtonW = 110, kButtonH = 34;

// The words of `text` in lines no wider than kMaxTextWidth (a longer word
// stands on a line of its own); a line break in the text starts a new line.
std::vector<std::string> Wrap(TTF_Font* font, const std::string& text) {
  std::vector<std::string> lines;
  auto width = [&](const std::string& s) {
    int w = 0, h = 0;
    TTF_SizeUTF8(font, s.c_str(), &w, &h);
    return w;
  };
  size_t start = 0;
  // The <= lets an empty text give one empty line, and a text ending in a line break give an empty
  // last line: "a\n" becomes "a" and "".
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string line;
    size_t pos = start;
    while (pos < end) {
      size_t next = text.find(' ', pos);
      // A space beyond the line break belongs to a later line, so the word is cut at end.
      if (next == std::string::npos || next > end) next = end;
      const std::string word = text.substr(pos, next - pos);
      const std::string longer = line.empty() ? word : line + " " + word;
      // The width is measured on the joined line, spaces included. The first word is taken without
      // this test, so an overlong word neither loops nor leaves an empty line before it.
      if (!line.empty() && width(longer) > kMaxTextWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      // Steps over the space, or past end after the last word, which stops the inner loop.
      pos = next + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct Texture {
  SDL_Texture* Tex = nullptr;
  int W = 0, H = 0;
};

Texture Render(SDL_Renderer* r, TTF_Font* font, const std::string& s, SDL_Color colour) {
  Texture t;
  // SDL_ttf gives no surface for text of zero width. The null texture is skipped when drawing, but
  // the line keeps its height.
  if (s.empty()) return t;
  if (SDL_Surface* surf = TTF_RenderUTF8_Blended(font, s.c_str(), colour)) {
    t.Tex = SDL_CreateTextureFromSurface(r, surf);
    t.W = surf->w;
    t.H = surf->h;
    SDL_FreeSurface(surf);
  }
  return t;
}

void Fill(SDL_Renderer* r, const SDL_Rect& rect, SDL_Color c) {
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderFillRect(r, &rect);
}

void Outline(SDL_Renderer* r, SDL_Rect rect, SDL_Color c, int pen) {
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  // Each pass moves one pixel inwards, so the outline stays within rect: a pen of 2 on 100 x 40
  // draws 100 x 40, then 98 x 38.
  for (int i = 0; i < pen; ++i, rect = {rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}) SDL_RenderDrawRect(r, &rect);
}

bool ClosingKey(SDL_Keycode k) {
  return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || k == SDLK_SPACE;
}

bool ClosingPadButton(uint8_t b) {
  return b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_B || b == SDL_CONTROLLER_BUTTON_START;
}

}  // namespace

bool HeldByBox::Swallow(const SDL_Event& ev) {
  // erase reports whether the key was in the set, so a release is claimed once and the key's next
  // press and release reach the game.
  if (ev.type == SDL_KEYUP) return Keys.erase(ev.key.keysym.sym) != 0;
  if (ev.type == SDL_MOUSEBUTTONUP) return Buttons.erase(ev.button.button) != 0;
  if (ev.type == SDL_CONTROLLERBUTTONUP) return PadButtons.erase(ev.cbutton.button) != 0;
  return false;
}

void RunMessageBox(SdlSurface& surface, const std::string& text, HeldByBox& held) {
  SDL_Renderer* r = surface.Renderer();
  TTF_Font* font = surface.Font({"Arial", 14, true, {}});
  std::vector<Texture> lines;
  for (const std::string& line : Wrap(font, text)) lines.push_back(Render(r, font, line, kText));
  const Texture ok = Render(r, font, "OK", kText);
  const int lineH = TTF_FontLineSkip(font);
  int textW = 0;
  for (const Texture& t : lines) textW = std::max(textW, t.W);
  // The box grows beyond 320 only when a line is wider than 264, that is 320 less two pads of 28.
  const int w = std::max(kMinWidth, textW + 2 * kPad);
  // From the top: pad, text, pad, button, and a smaller pad of 28 * 2 / 3 = 18. One line of height
  // 20 gives 28 + 20 + 28 + 34 + 18 = 128, and the button then starts 76 below the box's top.
  const int h = kPad + int(lines.size()) * lineH + kPad + kButtonH + kPad * 2 / 3;
  const SDL_Rect box{(kSurfaceWidth - w) / 2, (kSurfaceHeight - h) / 2, w, h};
  const SDL_Rect button{box.x + (w - kButtonW) / 2, box.y + h - kPad * 2 / 3 - kButtonH, kButtonW, kButtonH};
  auto overOk = [&](int x, int y) {
    const SDL_Point p{x, y};
    return SDL_PointInRect(&p, &button) == SDL_TRUE;
  };
  bool hover = false;
  // Captures by reference, so each call paints the current hover state.
  auto draw = [&] {
    surface.PresentOver([&](SDL_Renderer* rr) {
      // The frame behind is dimmed; the box keeps the middle.
      Fill(rr, {0, 0, kSurfaceWidth, kSurfaceHeight}, {0, 0, 0, 110});
      Fill(rr, box, kFill);
      Outline(rr, box, kLit, 2);
      int y = box.y + kPad;
      for (const Texture& t : lines) {
        if (t.Tex) {
          const SDL_Rect to{box.x + (w - t.W) / 2, y, t.W, t.H};
          SDL_RenderCopy(rr, t.Tex, nullptr, &to);
        }
        y += lineH;
      }
      Fill(rr, button, kButton);
      Outline(rr, button, hover ? kText : kLit, 2);
      if (ok.Tex) {
        const SDL_Rect to{button.x + (kButtonW - ok.W) / 2, button.y + (kButtonH - ok.H) / 2, ok.W, ok.H};
        SDL_RenderCopy(rr, ok.Tex, nullptr, &to);
      }
    });
  };
  draw();
  // What was pressed in the box: only its release closes the box.
  std::set<SDL_Keycode> keys;
  std::set<uint8_t> buttons, pads;
  bool pressedOnOk = false, done = false;
  SDL_Event ev;
  while (!done) {
    if (!SDL_WaitEventTimeout(&ev, 250)) continue;
    switch (ev.type) {
      case SDL_KEYDOWN: keys.insert(ev.key.keysym.sym); break;
      case SDL_KEYUP:
        if (keys.erase(ev.key.keysym.sym) && ClosingKey(ev.key.keysym.sym)) done = true;
        break;
      case SDL_MOUSEMOTION:
        // Redraws only when the pointer crosses the button's edge, not at every motion.
        if (overOk(ev.motion.x, ev.motion.y) != hover) {
          hover = !hover;
          draw();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        buttons.insert(ev.button.button);
        // A left press elsewhere clears the flag, so dragging onto OK and letting go does not
        // close the box.
        if (ev.button.button == SDL_BUTTON_LEFT) pressedOnOk = overOk(ev.button.x, ev.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        // Erased first, so any button's release leaves the set even when it closes nothing.
        if (buttons.erase(ev.button.button) && ev.button.button == SDL_BUTTON_LEFT && pressedOnOk &&
            overOk(ev.button.x, ev.button.y))
          done = true;
        break;
      case SDL_CONTROLLERBUTTONDOWN: pads.insert(ev.cbutton.button); break;
      case SDL_CONTROLLERBUTTONUP:
        if (pads.erase(ev.cbutton.button) && ClosingPadButton(ev.cbutton.button)) done = true;
        break;
      case SDL_WINDOWEVENT:
        // The window's contents may be lost or resized in these cases, and nothing else repaints
        // while this loop runs.
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            ev.window.event == SDL_WINDOWEVENT_SHOWN || ev.window.event == SDL_WINDOWEVENT_RESTORED)
          draw();
        break;
      default: break;  // the game sees nothing of what happens meanwhile
    }
  }
  for (const Texture& t : lines)
    if (t.Tex) SDL_DestroyTexture(t.Tex);
  if (ok.Tex) SDL_DestroyTexture(ok.Tex);
  // Added to what is there, so keys left from an earlier box stay. If Shift is down while Enter is
  // let go, Enter has left the set already and only Shift is handed over.
  held.Keys.insert(keys.begin(), keys.end());
  held.Buttons.insert(buttons.begin(), buttons.end());
  held.PadButtons.insert(pads.begin(), pads.end());
}

}  // namespace tw
