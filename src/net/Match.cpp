// Network play (to be completed): without a session component nothing is sent.
#include "shell/Form.h"

namespace tw {

bool TForm1::SessionOpen() const { return false; }
bool TForm1::IsHost() const { return false; }
void TForm1::CloseSession() {}
void TForm1::PumpSession() {}
void TForm1::ShowNetworkResults() {}
void TForm1::SendShort(uint8_t, uint8_t) {}
void TForm1::SendLong(uint8_t, const uint8_t*, int) {}
void TForm1::ShowMP() {}
void TForm1::PaintLobbyOverlay(TCanvas&) {}
void TForm1::PaintStandings(TCanvas&) {}
void TForm1::LobbyClick() {}
void TForm1::LobbyMouseMove(int, int) {}
bool TForm1::LobbyKeyUp(int&, TShiftState, int) { return false; }
void TForm1::Timer5Timer() {}

}  // namespace tw
