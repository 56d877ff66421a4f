#pragma once
// Signal handlers that end with their owner. Every handler connected
// through a SignalConnections is disconnected when the SignalConnections is
// destroyed (or on disconnect_all), so a handler never runs with a pointer
// to an owner that is gone; an instance that went first is skipped.
// Main thread.
#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace quenk::shell {

class SignalConnections {
 public:
  SignalConnections() = default;
  ~SignalConnections() { disconnect_all(); }
  SignalConnections(const SignalConnections&) = delete;
  SignalConnections& operator=(const SignalConnections&) = delete;

  void connect(gpointer instance, const char* signal, GCallback handler, gpointer data);
  void disconnect_all();
  // Connections whose instance is still alive.
  std::size_t live() const;

 private:
  struct Entry {
    GObject* object = nullptr;  // cleared by a weak pointer when the instance goes
    gulong id = 0;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace quenk::shell
