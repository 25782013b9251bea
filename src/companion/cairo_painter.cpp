#include "companion/cairo_painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/error.h"

namespace yelto::CairoPainter {

namespace {

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

PangoWeight pangoWeight(int weight) { return static_cast<PangoWeight>(std::clamp(weight, 100, 1000)); }

// Metrics must not depend on the target's hinting, or measuring and painting disagree.
void setUp(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

Layout makeLayout(cairo_t* cr, std::string_view text, const FontStyle& font, double scale) {
    Layout layout(pango_cairo_create_layout(cr));
    setUp(pango_layout_get_context(layout.get()));
    pango_layout_context_changed(layout.get());
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, "Sans");
    pango_font_description_set_weight(description, pangoWeight(font.weight));
    pango_font_description_set_absolute_size(description, font.size * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    if (font.tabularDigits) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
        pango_layout_set_attributes(layout.get(), attributes);
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

TextExtent extent(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_size(layout, &width, &height);
    return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(height) / PANGO_SCALE};
}

struct Measuring {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Measuring() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red / 255, c.green / 255, c.blue / 255, c.opacity);
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintText(cairo_t* cr, const DisplayItem& item) {
    if (item.text.empty() || item.width <= 0) return;
    Layout layout = makeLayout(cr, item.text, item.font, 1);
    TextExtent size = extent(layout.get());
    if (size.width > item.width) {
        const double factor = std::max(item.minimumScale, item.width / size.width);
        layout = makeLayout(cr, item.text, item.font, factor);
        size = extent(layout.get());
        if (size.width > item.width) {
            pango_layout_set_width(layout.get(), static_cast<int>(item.width * PANGO_SCALE));
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
            size = extent(layout.get());
        }
    }
    double x = item.x;
    if (item.align == TextAlign::center) x += (item.width - size.width) / 2;
    if (item.align == TextAlign::trailing) x += item.width - size.width;
    cairo_save(cr);
    setColor(cr, item.color);
    cairo_move_to(cr, x, item.y + (item.height - size.height) / 2);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void paintBolt(cairo_t* cr, const DisplayItem& item) {
    static constexpr double points[][2] = {{0.62, 0}, {0.05, 0.58}, {0.45, 0.58}, {0.36, 1},
                                           {0.95, 0.40}, {0.55, 0.40}, {0.70, 0}};
    cairo_new_path(cr);
    for (const auto& p : points) cairo_line_to(cr, item.x + p[0] * item.width, item.y + p[1] * item.height);
    cairo_close_path(cr);
    setColor(cr, item.color);
    cairo_fill(cr);
}

}  // namespace

TextExtent measure(std::string_view text, const FontStyle& font) {
    thread_local Measuring measuring;
    Layout layout = makeLayout(measuring.cr, text, font, 1);
    return extent(layout.get());
}

TextMeasure measurer() {
    return [](std::string_view text, const FontStyle& font) { return measure(text, font); };
}

void paint(cairo_t* cr, const DisplayList& list) {
    for (const DisplayItem& item : list.items) {
        cairo_save(cr);
        // A text leaves its current point behind; an arc would start with a line from it.
        cairo_new_path(cr);
        switch (item.kind) {
        case DisplayItem::Kind::background:
            roundedRectangle(cr, item.x, item.y, item.width, item.height, item.radius);
            setColor(cr, item.color);
            cairo_fill(cr);
            break;
        case DisplayItem::Kind::dot:
            cairo_arc(cr, item.x, item.y, item.width / 2, 0, 2 * M_PI);
            setColor(cr, item.color);
            cairo_fill(cr);
            break;
        case DisplayItem::Kind::track:
            cairo_arc(cr, item.x, item.y, std::max(0.0, item.radius), 0, 2 * M_PI);
            cairo_set_line_width(cr, item.lineWidth);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, 10);
            setColor(cr, item.color);
            cairo_stroke(cr);
            break;
        case DisplayItem::Kind::arc: {
            const double turn = std::min(1.0, item.trim);
            cairo_new_path(cr);
            cairo_arc(cr, item.x, item.y, std::max(0.0, item.radius), -M_PI / 2, -M_PI / 2 + 2 * M_PI * turn);
            if (turn >= 1) cairo_close_path(cr);
            cairo_set_line_width(cr, item.lineWidth);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, 10);
            setColor(cr, item.color);
            cairo_stroke(cr);
            break;
        }
        case DisplayItem::Kind::text:
            paintText(cr, item);
            break;
        case DisplayItem::Kind::bolt:
            paintBolt(cr, item);
            break;
        }
        cairo_restore(cr);
    }
}

void writePNG(const DisplayList& list, double scale, const std::filesystem::path& path) {
    const int width = std::max(1, static_cast<int>(std::ceil(list.width * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(list.height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    paint(cr, list);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw YeltoError::failed("cannot write " + path.string() + ": " + cairo_status_to_string(status));
}

}  // namespace yelto::CairoPainter
