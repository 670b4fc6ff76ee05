// Routes the event loop's calls to the form's handlers.
#pragma once

#include "platform/App.h"
#include "shell/Form.h"

namespace tw {

// Passes the event loop's callbacks on to one TForm1. Input, pointer-leave, close, minimise and
// maximise calls Stir the form first, which ends any doze of the frame timer, while Idle,
// Networked and ShowError go straight through.
class FormHost : public IFormHost {
 public:
  explicit FormHost(TForm1& f) : f_(f) {}
  // Every input may change the screen: the frames run at their pace again.
  void KeyDown(int vk, TShiftState s) override {
    f_.Stir();
    f_.FormKeyDown(vk, s);
  }
  void KeyUp(int vk, TShiftState s) override {
    f_.Stir();
    f_.FormKeyUp(vk, s);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    f_.Stir();
    f_.DXDraw1MouseMove(s, x, y);
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    f_.Stir();
    f_.DXDraw1MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    f_.Stir();
    f_.DXDraw1MouseUp(b, s, x, y);
  }
  void Click() override {
    f_.Stir();
    f_.DXDraw1Click();
  }
  void MouseLeft() override {
    f_.Stir();
    f_.PointerSeen = false;
  }
  // The result is dropped, since FormCloseQuery returns false on every path.
  void CloseQuery() override {
    f_.Stir();
    f_.FormCloseQuery();
  }
  // No Stir here, because SetApplicationActive begins with one.
  void Activate(bool active) override { f_.SetApplicationActive(active); }
  void Minimized() override {
    f_.Stir();
    f_.WMSysCommandMinimize();
  }
  void Maximized() override {
    f_.Stir();
    f_.WMSysCommandMaximize();
  }
  void Idle() override { f_.PumpSession(); }
  bool Networked() const override { return f_.SessionOpen(); }
  void ShowError(const std::string& text) override { f_.ShowMessage(text); }

 private:
  // Not owned: the form has to outlive the last callback.
  TForm1& f_;
};

}  // namespace tw
