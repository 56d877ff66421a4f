#pragma once
// Native file drag-and-drop on an app window's web view: the page gets the
// events "drag-enter", "drag-over" and "drag-drop" with {paths, position}
// and "drag-leave" (null). Dropped files reach the page only this way (a
// web view's own HTML5 drop carries no paths), so WebKit does not also
// receive the drop of a file list. Main thread.
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

// Local paths of the file:// entries of a text/uri-list (comments and other
// schemes skipped).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// Connects the handlers; events go to the window with `label`.
void attach_file_drop(GtkWidget* web_view, const std::string& label);

}  // namespace quenk::shell
