// The desktop around the window: message boxes, the shell's "open", the mouse
// pointer, the Caps Lock state, synthesized keys, minimising, ending the loop.
#pragma once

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

}  // namespace tw
