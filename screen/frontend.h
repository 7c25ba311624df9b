// Where the virtual screen is shown and its input comes from. Every method
// does nothing by default, so the base class is already a display nobody
// watches; the headless frontend adds the input script, and a terminal
// frontend overrides what it shows and reads.
//
// Each program of a chain has a frontend of its own; the screen and the input
// devices it works on are the chain's (resident) ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "screen/input.h"
#include "screen/virtual_screen.h"

namespace screen {

class Frontend {
 public:
  virtual ~Frontend() = default;

  // The screen has changed since it was last presented; its damage() says
  // where (all of it when another program of the chain drew). Called at an
  // input read at most every 20 ms while a program keeps drawing, and before
  // an idle wait, a child, a device wait, an overlay and stop(); never once
  // per drawing call.
  virtual void present(const VirtualScreen&) {}

  // Before one input read looks at `input`: bring in whatever has arrived
  // (push keys, set the mouse and the shift state). Returns true when input
  // is moving, so that the read does not count as idle.
  virtual bool poll(Input&) { return false; }

  // The program has done nothing but read input for a while: wait up to
  // `timeout_ms` (returning early when input arrives) so that an idle
  // program does not hold a core busy.
  virtual void wait_idle(int timeout_ms);

  // True when wait_idle returns as soon as the person does anything (a key,
  // the mouse, a resize, the terminal going away): its wait may be long.
  virtual bool idle_wait_ends_on_input() const { return false; }

  // This process waits for a child, which may or may not use the screen;
  // `child_fd` (a process descriptor of it, or -1) becomes readable when it
  // ends. Waits up to `timeout_ms`. A terminal frontend reads the terminal
  // meanwhile (where the child does not): keys typed go to the chain's
  // input in order, and Ctrl-C and Ctrl-\ interrupt `interrupted` (the
  // child, or -group: its process group, as kill(2) takes it).
  virtual void wait_child(Input& input, int interrupted, int child_fd, int timeout_ms);

  // The screen is shut down (09h), or this program ends or is about to be
  // replaced by another: give the display back. The frontend may be used
  // again afterwards (after 09h a later 07h starts a new screen).
  virtual void stop() {}

  // This process is about to be replaced by another program of the chain
  // (overlay start): leave the display as it is, for the successor to carry
  // on over it. Called instead of stop().
  virtual void hand_over() { stop(); }
};

// Headless: nobody watches; input comes from the script, whose steps and
// position belong to the chain. `steps` outlives the frontend.
class HeadlessFrontend : public Frontend {
 public:
  explicit HeadlessFrontend(std::span<const Step> steps) : steps_(steps) {}
  bool poll(Input& input) override { return advance_script(steps_, input); }

 private:
  std::span<const Step> steps_;
};

struct TerminalShare;

// What a frontend is told about the chain's screen when it is made.
struct FrontendSettings {
  int rows = 25;           // text rows R of the screen it will present
  bool has_mouse = true;   // false with VSCREEN_MOUSE=none: the mouse is not read
  TerminalShare* terminal = nullptr;  // the chain's shared terminal state; outlives the frontend
  const VirtualScreen* screen = nullptr;  // the chain's screen; outlives the frontend
};

// The terminal frontend, or nullptr where this build has none or there is no
// usable terminal (the stand-in then runs headless).
std::unique_ptr<Frontend> make_terminal_frontend(const FrontendSettings& settings);

// The window frontend (one window for the whole chain: the first program
// opens it, the programs it starts or is replaced by join it), or nullptr
// with the reason in `error` (no display, or a build without SDL2).
std::unique_ptr<Frontend> make_window_frontend(const FrontendSettings& settings, std::string& error);
// This program was started by a chain that shows its screen in a window.
bool chain_has_window();
// The window's descriptors that a program joining the chain inherits (-1
// where there is none), close-on-exec here.
std::array<int, 2> window_descriptors();

enum class Mode : std::uint8_t { headless, terminal, window };

// VSCREEN_MODE (`setting`) or, when it is empty, the default: terminal when
// standard input and output are terminals, else window when a display is
// there (or the chain already has a window), else headless. nullopt for a
// mode of another name.
std::optional<Mode> choose_mode(std::string_view setting, bool stdin_terminal, bool stdout_terminal,
                                bool display) noexcept;

// The frontend of `mode`; nullptr for headless, and where the mode's
// frontend cannot be made (with the reason in `error`).
std::unique_ptr<Frontend> make_frontend(Mode mode, const FrontendSettings& settings, std::string& error);

}  // namespace screen
