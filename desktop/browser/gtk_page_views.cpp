#include "desktop/browser/gtk_page_views.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <future>
#include <iostream>

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/overlay_renderer.hpp"
#include "desktop/browser/view_placement.hpp"

namespace vesk::desktop::browser {
namespace {

constexpr std::string_view kPagePrefix = "browser-page-";
constexpr const char* kViewKey = "vesk-page-view";
constexpr const char* kHookedKey = "vesk-page-views";
constexpr auto kWindowAnswer = std::chrono::seconds(10);

std::string page_label(uint32_t page) {
  return std::string(kPagePrefix) + std::to_string(page);
}

}  // namespace

struct GtkPageViews::View {
  GtkPageViews* owner = nullptr;
  std::string label;
  GtkWidget* area = nullptr;
  GtkIMContext* input_method = nullptr;
  GdkRectangle rect{0, 0, 1, 1};  // in the overlay, in the window's own pixels
  ClickCounter clicks;
  double scale = 1;
  int32_t last_x = 0, last_y = 0;
  guint timer = 0;
};

namespace {

using View = GtkPageViews::View;

gboolean child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  auto* view = static_cast<View*>(g_object_get_data(G_OBJECT(widget), kViewKey));
  if (!view) return FALSE;
  *allocation = view->rect;
  return TRUE;
}

void paint_surface(cairo_t* cr, uint8_t* data, cairo_format_t format, uint32_t width,
                   uint32_t height) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      data, format, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width) * 4);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
}

// While the view has the keyboard, a 2 pixel outline inside its edge in the front end's ring
// colour (#737373), as the window's own controls show their focus.
void draw_focus_ring(GtkWidget* area, cairo_t* cr, double width, double height) {
  if (!gtk_widget_has_focus(area)) return;
  cairo_set_source_rgb(cr, 0x73 / 255.0, 0x73 / 255.0, 0x73 / 255.0);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, 1, 1, std::max(width - 2, 0.0), std::max(height - 2, 0.0));
  cairo_stroke(cr);
}

gboolean draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* view = static_cast<View*>(data);
  const double width = gtk_widget_get_allocated_width(area);
  const double height = gtk_widget_get_allocated_height(area);
  const GtkPageViews::Attachment* attached = view->owner->attachment_of(view->label);
  const GtkPageViews::Frame* frame = attached ? view->owner->frame_of(attached->page) : nullptr;
  if (!frame || frame->width == 0 || frame->height == 0) {
    cairo_set_source_rgb(cr, 26 / 255.0, 26 / 255.0, 26 / 255.0);
    cairo_paint(cr);
    draw_focus_ring(area, cr, width, height);
    return TRUE;
  }
  // The frame fills the whole view whatever its size; the pointer is drawn only over a frame of
  // its own size (not while a resize is on its way).
  cairo_save(cr);
  cairo_scale(cr, width / frame->width, height / frame->height);
  paint_surface(cr, const_cast<uint8_t*>(frame->pixels.data()), CAIRO_FORMAT_RGB24, frame->width,
                frame->height);
  if (attached->pointer) {
    if (auto sample = attached->pointer->sample(PointerClock::now())) {
      auto overlay =
          render_agent_overlay(*sample, frame->width / view->scale, frame->height / view->scale,
                               view->scale, overlay_clock(), overlay_font());
      if (overlay && overlay->width == frame->width && overlay->height == frame->height) {
        paint_surface(cr, overlay->data.data(), CAIRO_FORMAT_ARGB32, overlay->width,
                      overlay->height);
      }
    }
  }
  cairo_restore(cr);
  draw_focus_ring(area, cr, width, height);
  return TRUE;
}

gboolean tick(gpointer data) {
  auto* view = static_cast<View*>(data);
  gtk_widget_queue_draw(view->area);
  if (view->owner->pointer_visible()) return G_SOURCE_CONTINUE;
  view->timer = 0;
  return G_SOURCE_REMOVE;
}

int32_t position(double value) {
  return device_independent(value, 1.0);
}

void note_pointer(View* view, int32_t x, int32_t y) {
  view->last_x = x;
  view->last_y = y;
  GdkRectangle cursor{x, y, 0, 0};
  gtk_im_context_set_cursor_location(view->input_method, &cursor);
}

// The toolkit's buttons 1 to 3; none for the others.
std::optional<MouseButton> mouse_button(guint number) {
  switch (number) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

gboolean button_press(GtkWidget* area, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  // GTK's own double and triple presses are not used: the view counts its presses.
  const auto button = mouse_button(event->button);
  if (event->type != GDK_BUTTON_PRESS || !button) return TRUE;
  gtk_widget_grab_focus(area);
  const int32_t x = position(event->x), y = position(event->y);
  note_pointer(view, x, y);
  const uint8_t clicks = view->clicks.press(*button, x, y, event->time);
  view->owner->send(
      view->label, ViewMouseClick{x, y, *button, true, clicks,
                                  mouse_modifiers(held_after_button(event->state, *button, true))});
  return TRUE;
}

gboolean button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const auto button = mouse_button(event->button);
  if (!button) return TRUE;
  view->owner->send(
      view->label,
      ViewMouseClick{position(event->x), position(event->y), *button, false, 1,
                     mouse_modifiers(held_after_button(event->state, *button, false))});
  return TRUE;
}

gboolean motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const int32_t x = position(event->x), y = position(event->y);
  note_pointer(view, x, y);
  view->owner->send(
      view->label, ViewMouseMove{x, y, mouse_modifiers(held_keys_from_state(event->state)), false});
  return TRUE;
}

gboolean leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->owner->send(view->label,
                    leave_input(view->last_x, view->last_y, held_keys_from_state(event->state)));
  return TRUE;
}

gboolean scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  double dx = 0, dy = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      dy = 1;
      break;
    case GDK_SCROLL_LEFT:
      dx = -1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
      break;
  }
  view->owner->send(view->label,
                    wheel_from_scroll(position(event->x), position(event->y), dx, dy,
                                      mouse_modifiers(held_keys_from_state(event->state))));
  return TRUE;
}

gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const KeyEventRead key =
      read_key_event(event->keyval, event->hardware_keycode, event->state, true);
  // Alt combinations and F10 are the toolkit's, as a window's are the system's.
  if (key.system) return FALSE;
  // Tab, Shift+Tab, Escape and F6 take the keyboard out of the view: it never keeps it.
  if (const auto exit = view_exit(key.code, key.held)) {
    view->owner->give_keyboard_back(view->label, *exit);
    return TRUE;
  }
  if (key.code != 0)
    view->owner->send(view->label, key_down_input(key.code, event->hardware_keycode, key.held));
  // Typed characters come from the input method's commit; the keys it leaves are typed here.
  if (gtk_im_context_filter_keypress(view->input_method, event)) return TRUE;
  if (auto text = key_press_text(key.code, key.held)) view->owner->send(view->label, *text);
  return TRUE;
}

gboolean key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const KeyEventRead key =
      read_key_event(event->keyval, event->hardware_keycode, event->state, false);
  if (key.system) return FALSE;
  // The release of a key that left the view is not the page's either.
  if (view_exit(key.code, key.held)) return TRUE;
  gtk_im_context_filter_keypress(view->input_method, event);
  if (key.code != 0)
    view->owner->send(view->label, key_up_input(key.code, event->hardware_keycode, key.held));
  return TRUE;
}

void committed(GtkIMContext*, gchar* text, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (auto typed = typed_text(text)) view->owner->send(view->label, *typed);
}

gboolean focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const bool focused = event->in != 0;
  if (focused)
    gtk_im_context_focus_in(view->input_method);
  else
    gtk_im_context_focus_out(view->input_method);
  view->owner->send(view->label, ViewFocus{focused});
  gtk_widget_queue_draw(view->area);  // the focus ring
  return FALSE;
}

void realized(GtkWidget* area, gpointer data) {
  gtk_im_context_set_client_window(static_cast<View*>(data)->input_method,
                                   gtk_widget_get_window(area));
}

void destroyed(GtkWidget*, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->owner->forget(view);
}

}  // namespace

void declare_view_events(ipc::EventRegistry& registry) {
  registry.record<BrowserViewLeft>();
}

GtkPageViews::GtkPageViews(shell::GtkWindowLayer& layer) : layer_(layer) {}
GtkPageViews::~GtkPageViews() = default;

void GtkPageViews::focus_page_window(uint32_t page) {
  layer_.focus_window(page_label(page));
}

void GtkPageViews::detached_page_window(uint32_t page) {
  auto made = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = made->get_future();
  shell::GtkWindowLayer::on_ui_thread([this, page, made] {
    const std::string label = page_label(page);
    if (layer_.overlay_of(label)) {
      layer_.focus_window(label);
      made->set_value(std::nullopt);
      return;
    }
    made->set_value(layer_.open_window({label, "?window=browser&page=" + std::to_string(page),
                                        "Vesk Browser", 1100, 760, 480, 320}));
  });
  // The window layer answers at once while its loop runs; it has ended when it does not.
  if (result.wait_for(kWindowAnswer) != std::future_status::ready) {
    throw BrowserError::window_failed("the window layer has stopped");
  }
  if (auto failure = result.get()) throw BrowserError::window_failed(*failure);
}

void GtkPageViews::close_page_window(uint32_t page) {
  layer_.destroy_window(page_label(page));
}

void GtkPageViews::close_page_windows() {
  shell::GtkWindowLayer::on_ui_thread([this] {
    for (const std::string& label : layer_.window_labels()) {
      if (label.starts_with(kPagePrefix)) layer_.destroy_window(label);
    }
  });
}

void GtkPageViews::place_view(const std::string& label, uint32_t page, ViewRect rect) {
  shell::GtkWindowLayer::on_ui_thread([this, label, page, rect] { place(label, page, rect); });
}

void GtkPageViews::hide_view(const std::string& label) {
  shell::GtkWindowLayer::on_ui_thread([this, label] { hide(label); });
}

void GtkPageViews::page_window_destroyed(uint32_t page) {
  // After the destroy handler: the window's view goes and its page comes back. The main window
  // takes the focus at once, without waiting for that.
  shell::GtkWindowLayer::on_ui_thread([this, page] {
    forget_view(page_label(page));
    if (auto service = service_.lock()) {
      try {
        service->attach_page(page);
      } catch (const BrowserError&) {
        // The page went before its window.
      }
    }
  });
  layer_.present_main();
}

void GtkPageViews::show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                              uint32_t height) {
  {
    std::lock_guard guard(pending_lock_);
    pending_[page] = Frame{std::move(pixels), width, height};
  }
  if (drain_scheduled_.exchange(true)) return;
  shell::GtkWindowLayer::on_ui_thread([this] { drain_frames(); });
}

void GtkPageViews::redraw_views() {
  shell::GtkWindowLayer::on_ui_thread([this] {
    for (auto& [label, view] : views_) {
      gtk_widget_queue_draw(view->area);
      arm_timer(*view);
    }
  });
}

void GtkPageViews::drop_frame(uint32_t page) {
  {
    std::lock_guard guard(pending_lock_);
    pending_.erase(page);
  }
  // After any drain already queued: the frame it brings goes too.
  shell::GtkWindowLayer::on_ui_thread([this, page] { frames_.erase(page); });
}

void GtkPageViews::drop_frames() {
  {
    std::lock_guard guard(pending_lock_);
    pending_.clear();
  }
  shell::GtkWindowLayer::on_ui_thread([this] { frames_.clear(); });
}

const GtkPageViews::Attachment* GtkPageViews::attachment_of(const std::string& label) const {
  return attachments_.find(label);
}

const GtkPageViews::Frame* GtkPageViews::frame_of(uint32_t page) const {
  auto it = frames_.find(page);
  return it == frames_.end() ? nullptr : &it->second;
}

bool GtkPageViews::pointer_visible() {
  return attachments_.pointer_visible(PointerClock::now());
}

void GtkPageViews::send(const std::string& label, const ViewInput& input) {
  const Attachment* attached = attachment_of(label);
  auto service = service_.lock();
  if (!attached || !service) return;
  try {
    service->send_input(attached->page, page_command(input));
  } catch (const std::exception&) {
    // Input for a page that went, or a host that is not running, is dropped.
  }
}

void GtkPageViews::give_keyboard_back(const std::string& label, ViewExit to) {
  GtkWidget* overlay = layer_.overlay_of(label);
  if (!overlay) return;
  // The overlay's main child is the window's web view.
  if (GtkWidget* web_view = gtk_bin_get_child(GTK_BIN(overlay))) gtk_widget_grab_focus(web_view);
  if (on_left_) on_left_(label, to);
}

void GtkPageViews::forget(View* view) {
  if (view->timer) g_source_remove(view->timer);
  g_object_set_data(G_OBJECT(view->area), kViewKey, nullptr);
  g_object_unref(view->input_method);
  const std::string label = view->label;
  views_.erase(label);
  detach_label(label);
}

void GtkPageViews::place(const std::string& label, uint32_t page, ViewRect rect) {
  GtkWidget* overlay = layer_.overlay_of(label);
  if (!overlay) {
    std::cerr << "browser: there is no window " << label << std::endl;
    return;
  }
  auto service = service_.lock();
  if (!service) return;
  const int scale = gtk_widget_get_scale_factor(overlay);
  auto found = views_.find(label);
  if (found == views_.end()) {
    auto view = std::make_unique<View>();
    view->owner = this;
    view->label = label;
    view->area = gtk_drawing_area_new();
    view->input_method = gtk_im_multicontext_new();
    GtkWidget* area = view->area;
    View* data = view.get();
    gtk_widget_set_can_focus(area, TRUE);
    gtk_widget_add_events(
        area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                  GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_object_set_data(G_OBJECT(area), kViewKey, data);
    g_signal_connect(area, "draw", G_CALLBACK(draw), data);
    g_signal_connect(area, "button-press-event", G_CALLBACK(button_press), data);
    g_signal_connect(area, "button-release-event", G_CALLBACK(button_release), data);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(motion), data);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(leave), data);
    g_signal_connect(area, "scroll-event", G_CALLBACK(scroll), data);
    g_signal_connect(area, "key-press-event", G_CALLBACK(key_press), data);
    g_signal_connect(area, "key-release-event", G_CALLBACK(key_release), data);
    g_signal_connect(area, "focus-in-event", G_CALLBACK(focus_change), data);
    g_signal_connect(area, "focus-out-event", G_CALLBACK(focus_change), data);
    g_signal_connect(area, "realize", G_CALLBACK(realized), data);
    g_signal_connect(area, "destroy", G_CALLBACK(destroyed), data);
    g_signal_connect(view->input_method, "commit", G_CALLBACK(committed), data);
    if (!g_object_get_data(G_OBJECT(overlay), kHookedKey)) {
      g_signal_connect(overlay, "get-child-position", G_CALLBACK(child_position), nullptr);
      g_object_set_data(G_OBJECT(overlay), kHookedKey, GINT_TO_POINTER(1));
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), area);
    found = views_.emplace(label, std::move(view)).first;
  }
  View& view = *found->second;
  view.scale = scale;
  // GTK places widgets in the window's own pixels, the device pixels over its scale.
  const ViewPlacement placed = view_placement(rect.x, rect.y, rect.width, rect.height, scale);
  view.rect = {placed.x / scale, placed.y / scale, std::max(placed.width / scale, 1),
               std::max(placed.height / scale, 1)};
  gtk_widget_show(view.area);
  gtk_widget_queue_resize(view.area);
  attachments_.attach(*service, label, page, placed, scale);
  gtk_widget_queue_draw(view.area);
  if (pointer_visible()) arm_timer(view);
}

void GtkPageViews::hide(const std::string& label) {
  if (auto found = views_.find(label); found != views_.end()) gtk_widget_hide(found->second->area);
  detach_label(label);
}

void GtkPageViews::forget_view(const std::string& label) {
  // The view's destroy handler forgets it.
  if (auto found = views_.find(label); found != views_.end())
    gtk_widget_destroy(found->second->area);
  detach_label(label);
}

void GtkPageViews::detach_label(const std::string& label) {
  if (auto service = service_.lock()) attachments_.detach(*service, label);
}

void GtkPageViews::drain_frames() {
  // Cleared first: a frame that comes meanwhile queues the next drain.
  drain_scheduled_.store(false);
  std::map<uint32_t, Frame> taken;
  {
    std::lock_guard guard(pending_lock_);
    taken.swap(pending_);
  }
  for (auto& [page, frame] : taken) {
    frames_[page] = std::move(frame);
    for (auto& [label, view] : views_) {
      const Attachment* attached = attachment_of(label);
      if (attached && attached->page == page) gtk_widget_queue_draw(view->area);
    }
  }
}

void GtkPageViews::arm_timer(View& view) {
  if (!view.timer) view.timer = g_timeout_add(16, tick, &view);
}

}  // namespace vesk::desktop::browser
