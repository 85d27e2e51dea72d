// The event loop: drives a model value with Init, Update and View on one UI thread.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <utility>

#include "runtime/error.h"
#include "runtime/message.h"

namespace rt {

struct TerminalSys;

/// A model the runtime can drive: a value whose Update returns the next value.
template <class M>
concept Model = std::copy_constructible<M> && requires(const M m, const Msg& msg) {
  { m.Init() } -> std::same_as<Cmd>;
  { m.Update(msg) } -> std::same_as<std::pair<M, Cmd>>;
  { m.View() } -> std::convertible_to<std::string>;
};

/// Start-up options of a run.
struct ProgramOptions {
  /// Take the alternate screen buffer for the run and leave it at the end.
  bool altScreen = false;
  /// Where keys are read; -1 for standard input when it is a terminal, else /dev/tty.
  int inputFd = -1;
  /// Where frames are drawn; -1 for standard output.
  int outputFd = -1;
  /// The terminal's system calls; null for the real ones (tests stand in for them).
  const TerminalSys* sys = nullptr;
};

/// The model behind a type-erased handle, so the loop itself is compiled once.
class ModelBox {
 public:
  virtual ~ModelBox() = default;
  virtual Cmd Init() const = 0;
  /// Replaces the held model with the one Update returned; returns its Command.
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
  /// Called once when the run ends otherwise than by the quit command (an interrupt,
  /// termination or hang-up signal, or a failed wait for input), before the last frame: the
  /// model's moment to keep what would otherwise be lost. A model with `void OnStopSignal()`
  /// has it called then.
  virtual void Stopped() {}
  /// True while the model holds its input back: keys and pastes then wait, in order and
  /// unread, while every other Message is delivered. A model with `bool HoldsInput() const`
  /// decides it.
  virtual bool HoldsInput() const { return false; }
};

/// Runs the loop until it ends; returns the error that ended it, if any. A run that an
/// interrupt, termination or hang-up signal ended has none, even when the terminal went
/// with the signal and could not be given back.
MaybeError RunBoxed(std::unique_ptr<ModelBox> model, const ProgramOptions& options);

/// Runs the loop over model until it ends; returns the error that ended it, if any (as
/// RunBoxed).
template <Model M>
MaybeError Run(M model, const ProgramOptions& options) {
  class Box final : public ModelBox {
   public:
    explicit Box(M m) : model(std::move(m)) {}
    Cmd Init() const override { return model.Init(); }
    Cmd Update(const Msg& msg) override {
      // The runtime owns this value, so a model that can step in place is spared the moves
      // of returning itself; what Update would return is the same.
      if constexpr (requires { model.UpdateInPlace(msg); }) {
        return model.UpdateInPlace(msg);
      } else {
        auto [next, cmd] = std::move(model).Update(msg);
        model = std::move(next);
        return std::move(cmd);
      }
    }
    std::string View() const override { return model.View(); }
    void Stopped() override {
      if constexpr (requires { model.OnStopSignal(); }) model.OnStopSignal();
    }
    bool HoldsInput() const override {
      if constexpr (requires { model.HoldsInput(); }) {
        return model.HoldsInput();
      } else {
        return false;
      }
    }

   private:
    M model;
  };
  return RunBoxed(std::make_unique<Box>(std::move(model)), options);
}

}  // namespace rt
