// How the application names itself to the desktop: window class, application id, icon.
#pragma once

#include "platform/gtk/layer.h"

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// The program name behind every window's WM_CLASS, and the application's display name;
// called before GTK starts.
void set_application_id(const shell::ShellConfig& config);

// Called once GTK has started: the accessibility tree names the application by its display
// name.
void name_accessible_application(const shell::ShellConfig& config);

// Called once GTK has started: the window class, and the icon of every window, from the
// configured image files (all that load, for their sizes), else the themed icon named after
// the application id.
void set_default_icon(const shell::ShellConfig& config);

}  // namespace zaltor::platform::gtk
