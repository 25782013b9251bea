#include <gtk/gtk.h>

#include <iostream>

#include "companion/cairo_painter.h"
#include "companion/widget_command.h"
#include "core/error.h"

namespace yelto::WidgetCommand {

namespace {

struct Window {
    ViewChoice choice;
    std::filesystem::path usageFile;
    DisplayList list;
    GtkWidget* area = nullptr;

    // Reads the file afresh, as every timeline does; without usable figures, the empty state.
    void reload() {
        const UsageSnapshot snapshot = UsageSnapshots::load(usageFile).value_or(UsageSnapshots::empty());
        list = build(snapshot, choice, CairoPainter::measurer());
        if (area) {
            atk_object_set_name(gtk_widget_get_accessible(area), list.accessibleName.c_str());
            gtk_widget_queue_draw(area);
        }
    }
};

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* window = static_cast<const Window*>(data);
    const double sx = gtk_widget_get_allocated_width(widget) / window->list.width;
    const double sy = gtk_widget_get_allocated_height(widget) / window->list.height;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_scale(cr, std::min(sx, sy), std::min(sx, sy));
    CairoPainter::paint(cr, window->list);
    return TRUE;
}

gboolean clicked(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    const auto* window = static_cast<const Window*>(data);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(window->list.url.c_str(), nullptr, &error)) {
        std::cerr << "yelto-widget: cannot open " << window->list.url << ": " << (error ? error->message : "no handler")
                  << "\n";
        if (error) g_error_free(error);
    }
    return TRUE;
}

gboolean tick(gpointer data) {
    static_cast<Window*>(data)->reload();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int show(const ViewChoice& choice, const std::filesystem::path& usageFile) {
    if (!gtk_init_check(nullptr, nullptr)) throw YeltoError::failed("cannot open a display for the widget window");
    Window state{choice, usageFile, {}, nullptr};
    state.reload();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), galleryName().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(state.list.width), static_cast<int>(state.list.height));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    state.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(state.area, static_cast<int>(state.list.width), static_cast<int>(state.list.height));
    gtk_widget_add_events(state.area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(state.area, "draw", G_CALLBACK(draw), &state);
    g_signal_connect(state.area, "button-press-event", G_CALLBACK(clicked), &state);
    gtk_container_add(GTK_CONTAINER(window), state.area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    state.reload();
    // The timeline asks for a new entry 60 seconds after each one.
    g_timeout_add_seconds(60, tick, &state);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

}  // namespace yelto::WidgetCommand
