/*
 * Connects signal handlers and remembers each with a weak pointer, so that disconnect_all touches
 * only instances still alive.
 */
#include "shell/signal_connections.hpp"

#include "base/main_thread.hpp"

namespace quenk::shell {

void SignalConnections::connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
  QUENK_MAIN_THREAD_ONLY();
  // Allocated singly because GLib keeps the address of the object field, which must not move when
  // entries_ grows.
  auto entry = std::make_unique<Entry>();
  entry->object = G_OBJECT(instance);
  entry->id = g_signal_connect(instance, signal, handler, data);
  g_object_add_weak_pointer(entry->object, reinterpret_cast<gpointer*>(&entry->object));
  entries_.push_back(std::move(entry));
}

void SignalConnections::disconnect_all() {
  for (auto& e : entries_) {
    if (!e->object) continue;
    g_signal_handler_disconnect(e->object, e->id);
    // Otherwise GLib would later write null into a freed Entry.
    g_object_remove_weak_pointer(e->object, reinterpret_cast<gpointer*>(&e->object));
  }
  entries_.clear();
}

std::size_t SignalConnections::live() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e->object != nullptr;
  return n;
}

}  // namespace quenk::shell
