// The desktop around the window: message boxes, the shell's "open", the mouse
// pointer, the Caps Lock state, synthesized keys, minimising, ending the loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tw {

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // Modal message box; returns when the user closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // Opens a file or web address with the desktop's handler.
  virtual void OpenDocument(const std::string& target) = 0;
  // Like Windows' ShowCursor: adjusts the display counter, returns it.
  virtual int ShowCursor(bool show) = 0;
  virtual bool CapsLock() const = 0;
  // Queues a key release that reaches the form's key handler like a real one.
  virtual void SynthesizeKeyUp(int vk) = 0;
  virtual void Minimize() = 0;
  // Ends the message loop after the current handler returns.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
};

// Records everything; synthesized keys are handed to `KeyUpSink` at once.
class RecordingDesktop : public IDesktop {
 public:
  void ShowMessage(const std::string& text) override {
    Messages.push_back(text);
    if (OnMessage) OnMessage(text);
  }
  void OpenDocument(const std::string& target) override { Opened.push_back(target); }
  int ShowCursor(bool show) override { return cursorCount_ += show ? 1 : -1; }
  bool CapsLock() const override { return CapsLockOn; }
  void SynthesizeKeyUp(int vk) override { PendingKeys.push_back(vk); }
  void Minimize() override { ++MinimizeCount; }
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }

  bool CursorVisible() const { return cursorCount_ >= 0; }

  std::vector<std::string> Messages;
  std::vector<std::string> Opened;
  std::vector<int> PendingKeys;  // the test harness delivers these
  std::function<void(const std::string&)> OnMessage;
  bool CapsLockOn = false;
  int MinimizeCount = 0;

 private:
  int cursorCount_ = 0;
  bool terminated_ = false;
};

}  // namespace tw
