/*
 * Translates GTK's drag signals on a web view into page events. Motion and leave are only
 * observed, while a drop of a file list is taken over: the drop handler requests the data, and the
 * data handler parses it and ends the drag. One state object per view links the handlers and tells
 * a real leave from the one GTK sends just before a drop.
 */
#include "shell/file_drop.hpp"

#include <nlohmann/json.hpp>

#include "shell/event_hub.hpp"

namespace quenk::shell {
namespace {

struct DropState {
  std::string label;
  bool inside = false;     // between the first motion and leave/drop
  bool dropping = false;   // our own data request is pending
  guint leave_source = 0;  // deferred leave (GTK sends leave before drop)
  int x = 0, y = 0;
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* ctx) {
  // Only the offered types are known during a drag; the paths arrive after the drop.
  for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list_atom()) return true;
  return false;
}

nlohmann::json payload(const std::vector<std::string>& paths, int x, int y) {
  return {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
}

gboolean emit_leave(gpointer p) {
  auto* st = static_cast<DropState*>(p);
  // Returning G_SOURCE_REMOVE destroys this source, so the id is forgotten first and nobody
  // removes it twice.
  st->leave_source = 0;
  // A drop that started in the meantime sets dropping, which silences this leave.
  if (st->inside && !st->dropping) {
    st->inside = false;
    emit_event_to(st->label, "drag-leave", nullptr);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer p) {
  auto* st = static_cast<DropState*>(p);
  if (!offers_files(ctx)) return FALSE;
  // The pointer is back over the view, so a leave still waiting is void and the next event is an
  // over, not an enter.
  if (st->leave_source) {
    g_source_remove(st->leave_source);
    st->leave_source = 0;
  }
  st->x = x;
  st->y = y;
  emit_event_to(st->label, st->inside ? "drag-over" : "drag-enter", payload({}, x, y));
  st->inside = true;
  return FALSE;  // WebKit still answers the motion (and the page sees dragover)
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer p) {
  auto* st = static_cast<DropState*>(p);
  // Waits for the main loop to go idle, which gives a drop that follows at once the time to mark
  // itself.
  if (st->inside && !st->leave_source) st->leave_source = g_idle_add(emit_leave, st);
}

gboolean on_drop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer p) {
  auto* st = static_cast<DropState*>(p);
  if (!offers_files(ctx)) return FALSE;
  // Set before the request, because the data handler ignores data that arrives without this flag.
  st->dropping = true;
  st->x = x;
  st->y = y;
  gtk_drag_get_data(w, ctx, uri_list_atom(), time);
  g_signal_stop_emission_by_name(w, "drag-drop");
  return TRUE;
}

void on_data(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer p) {
  auto* st = static_cast<DropState*>(p);
  if (!st->dropping) return;  // WebKit's own request
  st->dropping = false;
  st->inside = false;
  if (st->leave_source) {
    g_source_remove(st->leave_source);
    st->leave_source = 0;
  }
  std::vector<std::string> paths;
  if (const guchar* raw = gtk_selection_data_get_data(data)) {
    const gint len = gtk_selection_data_get_length(data);
    if (len > 0) paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), len));
  }
  g_signal_stop_emission_by_name(w, "drag-data-received");
  // The drag source is told of success only when at least one path was usable.
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  if (paths.empty())
    emit_event_to(st->label, "drag-leave", nullptr);
  else
    emit_event_to(st->label, "drag-drop", payload(paths, st->x, st->y));
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= uri_list.size()) {
    auto end = uri_list.find('\n', pos);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string line(uri_list.substr(pos, end - pos));
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
      line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.rfind("file://", 0) != 0) continue;
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    const bool local = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
    // Names that are not UTF-8 are skipped, as the paths are sent on as JSON text.
    if (path && local && g_utf8_validate(path, -1, nullptr)) out.emplace_back(path);
  }
  return out;
}

void attach_file_drop(GtkWidget* web_view, const std::string& label) {
  // Owned by the view: the weak reference below frees it when the view goes away.
  auto* st = new DropState{label};
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_motion), st);
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_leave), st);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drop), st);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_data), st);
  g_object_weak_ref(
      G_OBJECT(web_view),
      [](gpointer p, GObject*) {
        auto* s = static_cast<DropState*>(p);
        // A leave still waiting would otherwise run on the freed state.
        if (s->leave_source) g_source_remove(s->leave_source);
        delete s;
      },
      st);
}

}  // namespace quenk::shell
