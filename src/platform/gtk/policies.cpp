/*
 * Applies the shell's rules to one web view: what it may load, what the user is asked, and which
 * drags and mouse buttons are taken from WebKit. The web context is set up once, with its sandbox,
 * app scheme and download refusal; install_policies then hangs a state object on the view and
 * connects the signal handlers that share it. Decisions and drag events pass through the caller's
 * hooks, while back and forward buttons return to the page as a script. Handler order matters for
 * button events, and the drag handlers depend on GTK sending a leave just before a drop.
 */
#include "platform/gtk/policies.hpp"

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

#include "bridge/app_scheme.hpp"
#include "bridge/mouse_buttons.hpp"
#include "context/context.hpp"
#include "platform/gtk/scheme_reply.hpp"
#include "support/url.hpp"

namespace tolvi::platform::gtk {
namespace {

// Also the way back from a view to its state: the app scheme handler looks it up to learn the
// window's origin.
constexpr const char* state_key = "tolvi-policies";
// Marks a web context that already has its scheme and download handlers, so that a second view on
// it does not add them again.
constexpr const char* configured_key = "tolvi-web-context-configured";
constexpr const char* app_scheme = "weft";
constexpr const char* uri_list_target = "text/uri-list";

// Everything the policies of one web view remember; owned by the web view.
struct PolicyState {
  // Plain pointer without a reference: the view owns this state, so a reference back would keep
  // both alive for ever.
  WebKitWebView* view = nullptr;
  // Not owned either; the handlers use it as the parent of dialogs and to test for activation, so
  // it must live as long as they can run.
  GtkWindow* window = nullptr;
  PolicyHooks hooks;

  // Drag from outside: whether drag-entered went out (or is on its way), which
  // data requests are still unanswered, and the drag-left that waits to see
  // whether a drop follows (GTK sends "drag-leave" right before "drag-drop").
  bool drag_inside = false;
  // First in, first out: an answer from GTK does not say which request it belongs to, so it is
  // matched with the front entry.
  std::deque<bridge::DragPhase> drag_data_pending;
  int drag_x = 0;
  int drag_y = 0;
  // Source id of the idle callback that will report the drag-left; 0 when none is waiting.
  guint drag_leave_source = 0;

  // Extra mouse buttons: the DOM "buttons" bits of the back / forward buttons
  // held down, and the click series.
  unsigned extra_buttons_held = 0;
  // Lives across events because the click count of a press depends on the presses before it, and a
  // release repeats the count of its press.
  bridge::ClickCounter clicks;

  // Buttons whose press activated the window: their presses and releases stop here.
  std::uint32_t activating_buttons = 0;

  ~PolicyState() {
    // The idle callback holds a raw pointer to this state and would run on freed memory if the
    // view went away first.
    if (drag_leave_source != 0) g_source_remove(drag_leave_source);
  }
};

// ---- navigation, responses, new windows, downloads
// -----------------------------------

bool is_attachment(WebKitURIResponse* response) {
  // Null when the response has no HTTP headers; it then counts as not an attachment.
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  // A view into the header's own text: trimming moves its start and copies nothing.
  std::string_view value(disposition);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // The word must end after its 10 letters, in upper or lower case. "Attachment; filename=a"
  // matches because value[10] is ';', "attachments" fails on its 's', and "inline" is too short.
  // The size test comes first, so value[10] is read only when it exists.
  return value.size() >= 10 && g_ascii_strncasecmp(value.data(), "attachment", 10) == 0 &&
         (value.size() == 10 || value[10] == ';' || value[10] == ' ' || value[10] == '\t');
}

// Returning TRUE tells WebKit that the decision was made here, so each branch must call use or
// ignore before it returns.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      // The hook can only refuse. With no hook installed, or a request without a URI, the
      // navigation goes ahead.
      if (state->hooks.allow_navigation && uri != nullptr &&
          !state->hooks.allow_navigation(std::string(uri))) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No new windows from page content.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Never a download. A response the view can show is shown; one it cannot
      // show, or one the server marks as an attachment, is dropped and the
      // current page stays.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      // Both conditions must hold: an image the view could show is still dropped when its headers
      // mark it as an attachment. A missing response object leaves the MIME type to decide alone.
      const bool showable =
          webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
          !(response != nullptr && is_attachment(response));
      if (showable) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      webkit_policy_decision_use(decision);
      return TRUE;
  }
}

// Null means that no view was made for the page, so window.open gets no window even if a request
// comes this far.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Second barrier behind the cancel at the start of the download, for one that still gets as far as
// asking for a file name.
gboolean on_download_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // no destination is ever chosen, so nothing is written
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Connected before the cancel below, so the destination is already guarded whatever the cancel
  // sets off.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_decide_destination),
                   nullptr);
  webkit_download_cancel(download);
}

// Keeps download and new-window entries out of the context menu, as they lead
// nowhere.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // A copy of the list, because removing an item changes the menu's own list while the loop is
  // still walking it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  // Frees the copied list cells; the items belong to the menu.
  g_list_free(items);
  return FALSE;
}

// ---- script dialogs, closing
// ----------------------------------------

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Nothing is shown. alert returns undefined, confirm false and prompt null; a
  // page asking before unload is left, as with no one there to ask.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

// The page's own request to close is swallowed, so a script cannot close the window.
void on_close(WebKitWebView*, gpointer) {}

// Runs on each change of the setting. Turning it off triggers the same notification again, and
// that nested call finds it off and stops, so there is no endless loop.
void on_developer_extras_changed(WebKitSettings* settings, GParamSpec*, gpointer) {
  if (webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, FALSE);
  }
}

// ---- file chooser
// --------------------------------------------------------------------

void on_file_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  // Cancel, Escape and closing the dialog all arrive as other response codes and cancel the
  // request.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // WebKit expects an array that ends in a null pointer. The array borrows its strings from the
    // list, so the list is freed after the call that reads them.
    std::vector<const gchar*> names;
    for (GSList* node = files; node != nullptr; node = node->next) {
      names.push_back(static_cast<const gchar*>(node->data));
    }
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  // Comes last: the dialog's reference is what keeps the request alive, and it goes with the
  // dialog.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  // Follows the page's own choice, such as the multiple attribute of a file input; it sets both
  // the title and the selection mode.
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      multiple ? "Open Files" : "Open File", state->window, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  // Application-modal, not attached to the window as a sheet.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The response handler passes file names on, and a remote location may have none.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Null when the page named no accepted types; the dialog then lists files without a filter.
  // Otherwise the page's filter is selected at first, and "All Files" lets the user go past it.
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(chooser, filter);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All Files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // The dialog holds the request; a request dropped unanswered is cancelled by
  // WebKit.
  g_object_set_data_full(G_OBJECT(dialog), "tolvi-file-chooser-request", g_object_ref(request),
                         g_object_unref);
  // The handler gets the bare request pointer, which stays valid through the reference stored on
  // the dialog above.
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), request);
  gtk_widget_show(dialog);
  // Says that the request is handled, so WebKit opens no chooser of its own; the answer comes
  // later from the response handler.
  return TRUE;
}

// ---- permissions
// ---------------------------------------------------------------------

std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return "This page";
  auto url = support::Url::parse(uri);
  // An opaque origin has no host to name in a question, so the general wording is used, as for a
  // missing or unreadable URI.
  if (!url || url->origin_is_opaque()) return "This page";
  return url->origin();
}

void on_permission_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitPermissionRequest*>(data);
  // Only the Allow button grants. Deny, Escape and closing the dialog by the window manager bring
  // other codes and end in a denial.
  if (response == GTK_RESPONSE_ACCEPT) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  // Anything but media capture, such as location or notifications, is refused without a question.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // Camera, microphone or screen: the user decides, nothing is granted
  // silently.
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const bool video = webkit_user_media_permission_is_for_video_device(media);
  const bool audio = webkit_user_media_permission_is_for_audio_device(media);
  const bool display = webkit_user_media_permission_is_for_display_device(media);
  // The screen is tested first and wins over the other flags. Without it, video and audio together
  // give "use your camera and microphone", and video alone "use your camera".
  const char* what = display          ? "share your screen"
                     : video && audio ? "use your camera and microphone"
                     : video          ? "use your camera"
                                      : "use your microphone";
  const std::string origin = page_origin(view);
  GtkWidget* dialog =
      gtk_message_dialog_new(state->window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Allow %s to %s?", origin.c_str(), what);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter without reading denies the request.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Permission");
  // Unanswered when the dialog goes away otherwise: the request is denied on
  // release.
  g_object_set_data_full(G_OBJECT(dialog), "tolvi-permission-request", g_object_ref(request),
                         g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(on_permission_response), request);
  gtk_widget_show(dialog);
  return TRUE;
}

// ---- drag and drop
// -------------------------------------------------------------------

// Drags that start inside this application (from the page itself, for example)
// stay with WebKit, so the page's own drag and drop keeps working.
bool from_outside(GdkDragContext* context) {
  // GTK knows the source widget only for drags begun in this process; null therefore means another
  // application.
  return gtk_drag_get_source_widget(context) == nullptr;
}

bool offers_uri_list(GdkDragContext* context) {
  // Atoms are interned, so equal names give the same atom and comparing the values is enough.
  const GdkAtom wanted = gdk_atom_intern_static_string(uri_list_target);
  for (GList* node = gdk_drag_context_list_targets(context); node != nullptr; node = node->next) {
    if (GDK_POINTER_TO_ATOM(node->data) == wanted) return true;
  }
  return false;
}

void emit_drag(PolicyState* state, bridge::DragPhase phase, std::vector<std::string> paths = {}) {
  // Without a hook the drag is still accepted and tracked, but nothing is reported.
  if (!state->hooks.on_drag) return;
  // The position is the last one stored by a motion or a drop, so callers update drag_x and drag_y
  // before they emit.
  bridge::DragEvent event{phase, std::move(paths), state->drag_x, state->drag_y};
  state->hooks.on_drag(event);
}

void reset_drag(PolicyState* state) {
  state->drag_inside = false;
  state->drag_data_pending.clear();
  // A source id must be removed once at most, hence the return to 0 straight after.
  if (state->drag_leave_source != 0) {
    g_source_remove(state->drag_leave_source);
    state->drag_leave_source = 0;
  }
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  // FALSE with the emission left running lets WebKit's own handler take a drag from the page.
  if (!from_outside(context)) return FALSE;
  auto* state = static_cast<PolicyState*>(data);
  // Keeps the signal from WebKit's handler, which would otherwise treat the same drag as its own
  // and show it to the page.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  // Tells the source that a copy would be accepted here; it is repeated for each motion because
  // the source waits for an answer.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  state->drag_x = x;
  state->drag_y = y;
  if (state->drag_leave_source != 0) {
    // Back inside before the pending drag-left went out: the drag never left.
    g_source_remove(state->drag_leave_source);
    state->drag_leave_source = 0;
  }
  if (!state->drag_inside) {
    // Clears what an earlier drag left behind, so that an old queue entry cannot be matched with
    // this drag's data.
    reset_drag(state);
    state->drag_inside = true;
    if (offers_uri_list(context)) {
      // Queued before the request, so that the entry is there when the answer comes. "Entered" is
      // held back until then because it carries the paths.
      state->drag_data_pending.push_back(bridge::DragPhase::entered);
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
    } else {
      emit_drag(state, bridge::DragPhase::entered);
    }
  } else if (state->drag_data_pending.empty()) {
    // Held back while the data is still on its way, so that the hook does not see "over" before
    // "entered".
    emit_drag(state, bridge::DragPhase::over);
  }
  return TRUE;
}

gboolean emit_pending_drag_left(gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  // Zeroed first because returning G_SOURCE_REMOVE ends this source; reset_drag below would
  // otherwise try to remove it as well.
  state->drag_leave_source = 0;
  if (state->drag_inside) {
    // The state is already clean when the hook runs, so a new drag it leads to starts from the
    // beginning.
    reset_drag(state);
    emit_drag(state, bridge::DragPhase::left);
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!from_outside(context)) return;
  auto* state = static_cast<PolicyState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also sends drag-leave right before drag-drop; a drop cancels this.
  if (state->drag_inside && state->drag_leave_source == 0) {
    // Idle work runs once control is back in the main loop. A leave followed by a drop therefore
    // reports just the drop, while a leave on its own reports "left".
    state->drag_leave_source = g_idle_add(emit_pending_drag_left, state);
  }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  if (!from_outside(context)) return FALSE;
  auto* state = static_cast<PolicyState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  if (state->drag_leave_source != 0) {
    g_source_remove(state->drag_leave_source);
    state->drag_leave_source = 0;
  }
  state->drag_x = x;
  state->drag_y = y;
  // Also silences an "entered" still waiting for its data. With the queue at entered, dropped, the
  // first answer is taken off without a report and the second reports the drop with its paths.
  state->drag_inside = false;
  if (offers_uri_list(context)) {
    // The drag is not finished here: the source must stay ready to deliver until
    // on_drag_data_received has the list.
    state->drag_data_pending.push_back(bridge::DragPhase::dropped);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
  } else {
    state->drag_data_pending.clear();
    emit_drag(state, bridge::DragPhase::dropped);
    // Success is TRUE and delete is FALSE, so the source keeps its data: this was a copy, not a
    // move.
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  if (!from_outside(context)) return;
  auto* state = static_cast<PolicyState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The drag was reset while its data was under way, so nobody waits for this answer.
  if (state->drag_data_pending.empty()) return;
  const bridge::DragPhase phase = state->drag_data_pending.front();
  state->drag_data_pending.pop_front();
  std::vector<std::string> paths;
  // Negative when the source could not deliver. The paths then stay empty, but a drop is still
  // reported and finished below, so the source is not left waiting.
  const gint length = gtk_selection_data_get_length(selection);
  if (length > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
    // The length travels with the bytes, so the list is not read as a C string.
    paths = bridge::paths_from_uri_list(std::string_view(bytes, static_cast<std::size_t>(length)));
  }
  if (phase == bridge::DragPhase::dropped) {
    emit_drag(state, phase, std::move(paths));
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else if (state->drag_inside) {
    // An "entered" whose drag has already left or dropped is discarded here.
    emit_drag(state, phase, std::move(paths));
  }
}

// ---- extra mouse buttons
// -------------------------------------------------------------

unsigned held_buttons(guint modifier_state) {
  // GDK counts left, middle and right from 1, the DOM from 0. GDK has no mask for the back and
  // forward buttons, which is why the state tracks those itself.
  unsigned bits = 0;
  if (modifier_state & GDK_BUTTON1_MASK) bits |= bridge::buttons_bit(0);
  if (modifier_state & GDK_BUTTON2_MASK) bits |= bridge::buttons_bit(1);
  if (modifier_state & GDK_BUTTON3_MASK) bits |= bridge::buttons_bit(2);
  return bits;
}

// The pointer in the page's viewport, in CSS pixels.
void pointer_in_view(WebKitWebView* view, const GdkEventButton* event, double* x, double* y) {
  GtkWidget* widget = GTK_WIDGET(view);
  gint origin_x = 0;
  gint origin_y = 0;
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    gdk_window_get_origin(window, &origin_x, &origin_y);
  }
  // A widget without its own window reports its parent's, so its place inside that window has to
  // be added to the origin.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    origin_x += allocation.x;
    origin_y += allocation.y;
  }
  // Zoom enlarges CSS pixels on the screen: a pointer at root x 500 over a view at 100 with zoom 2
  // is at CSS x 200.
  double zoom = webkit_web_view_get_zoom_level(view);
  // Written as a negation so that a NaN is caught too, along with 0 and negative values; the
  // division below needs a positive number.
  if (!(zoom > 0)) zoom = 1.0;
  *x = (event->x_root - origin_x) / zoom;
  *y = (event->y_root - origin_y) / zoom;
}

gboolean on_button_event(GtkWidget*, GdkEventButton* event, gpointer data) {
  const auto button = bridge::extra_button_from_x11(event->button);
  if (!button) return FALSE;  // every other button goes to WebKit unchanged
  auto* state = static_cast<PolicyState*>(data);
  // GTK follows the second and third press with a double / triple press event;
  // the presses themselves were replayed already.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;

  bridge::ExtraButtonEvent replay;
  replay.release = event->type == GDK_BUTTON_RELEASE;
  replay.button = *button;
  pointer_in_view(state->view, event, &replay.x, &replay.y);
  replay.screen_x = event->x_root;
  replay.screen_y = event->y_root;
  // The held bits change before replay.buttons is built, so a press counts its own button as down
  // and a release counts it as up, as the DOM expects.
  if (replay.release) {
    state->extra_buttons_held &= ~bridge::buttons_bit(*button);
    // At least 1, for a release that arrives with no press counted before it.
    replay.detail = std::max(1, state->clicks.last_count());
  } else {
    state->extra_buttons_held |= bridge::buttons_bit(*button);
    // Starting values in case the settings give none; normally the user's double-click time and
    // distance replace them.
    gint interval = 400;
    gint distance = 5;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(state->view)), "gtk-double-click-time",
                 &interval, "gtk-double-click-distance", &distance, nullptr);
    // A negative interval is raised to 0 first, since the cast to unsigned would turn it into a
    // huge one and join unrelated clicks.
    replay.detail = state->clicks.press(*button, event->time, event->x_root, event->y_root,
                                        static_cast<std::uint32_t>(std::max(interval, 0)),
                                        static_cast<double>(distance));
  }
  // GDK's modifier state covers the three main buttons, and the tracked bits add back and forward:
  // left and back held together give both bits.
  replay.buttons = held_buttons(event->state) | state->extra_buttons_held;
  replay.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  replay.shift = (event->state & GDK_SHIFT_MASK) != 0;
  replay.alt = (event->state & GDK_MOD1_MASK) != 0;
  replay.meta = (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  const std::string script = bridge::extra_button_script(replay);
  // Runs in the page's main script world, where its own listeners are. No callback is given, so a
  // failure of the script goes unnoticed here.
  webkit_web_view_evaluate_javascript(state->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  // Stops the event before WebKit's own handler, so the page gets the replay alone.
  return TRUE;
}

// ---- the first click on an inactive window

std::uint32_t button_bit(guint button) { return button < 32 ? 1u << button : 0u; }

// A press on the view while its window is not the active one brings the window forward and
// goes no further; neither do the rest of that click (double-press events, release). The
// click that activates the window does not also act on the page. (With a click-to-focus
// window manager the window is usually active already when the press arrives, because the
// manager activates it first; then the press is an ordinary one.)
gboolean on_activating_click(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  // One bit for each button number, so that overlapping clicks are kept apart: button 1 has the
  // value 2, button 3 the value 8.
  const std::uint32_t bit = button_bit(event->button);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (gtk_window_is_active(state->window)) {
        // Drops a mark left by an activating press whose release never arrived; otherwise this
        // ordinary click would lose its release.
        state->activating_buttons &= ~bit;
        return FALSE;
      }
      state->activating_buttons |= bit;
      // The time of the click shows the window manager that the user asked for this, which its
      // focus-stealing prevention may require.
      gtk_window_present_with_time(state->window, event->time);
      return TRUE;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return (state->activating_buttons & bit) != 0;
    case GDK_BUTTON_RELEASE:
      // Decided by the mark and not by whether the window is active, because by the time of the
      // release the press has usually activated it.
      if ((state->activating_buttons & bit) == 0) return FALSE;
      state->activating_buttons &= ~bit;
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- app scheme
// ----------------------------------------------------------------------

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const context::Context*>(data);
  // Stays "null" for a request that comes without a view, or from a view without installed
  // policies.
  std::string origin = "null";
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (auto* state = static_cast<PolicyState*>(g_object_get_data(G_OBJECT(view), state_key))) {
      origin = state->hooks.window_origin;
    }
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Built completely before it is handed over: status, headers and body all come from this one
  // reply, and a missing URI is served as an empty one.
  bridge::HttpResponse reply = bridge::serve_app_scheme(app->assets, uri ? uri : "", origin);

  finish_scheme_request(request, reply.status, reply.headers, reply.body);
}

}  // namespace

// Contexts can be shared by several views, so repeated calls return at once. The app is kept as a
// raw pointer for the scheme handler and must outlive the web context.
void configure_web_context(WebKitWebContext* web_context, const context::Context& app) {
  if (g_object_get_data(G_OBJECT(web_context), configured_key) != nullptr) return;
  g_object_set_data(G_OBJECT(web_context), configured_key, GINT_TO_POINTER(1));

  // Must come before the context starts its first web process, so call this function before making
  // a view on it.
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);

  webkit_web_context_register_uri_scheme(web_context, app_scheme, on_app_scheme_request,
                                         const_cast<context::Context*>(&app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Pages of the app scheme count as a secure context, which features such as camera access
  // require, and they raise no mixed-content block on https pages.
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  // Lets pages of other origins make CORS requests to the scheme; the reply's headers still decide
  // what they may read.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

// Call once for a view, before its first load, so that the first navigation is already checked.
// The view owns the state from here on and frees it when it goes.
void install_policies(WebKitWebView* view, GtkWindow* window, PolicyHooks hooks) {
  auto* state = new PolicyState{};
  state->view = view;
  state->window = window;
  state->hooks = std::move(hooks);
  g_object_set_data_full(G_OBJECT(view), state_key, state,
                         [](gpointer data) { delete static_cast<PolicyState*>(data); });

  // Downloads are cancelled by the web context too; guard it here as well in
  // case the shell made the view on a context it did not configure.
  WebKitWebContext* web_context = webkit_web_view_get_context(view);
  // Two marks, either of which means that the handler is connected: one from
  // configure_web_context, one from an earlier view on this same context.
  if (g_object_get_data(G_OBJECT(web_context), configured_key) == nullptr &&
      g_object_get_data(G_OBJECT(web_context), "tolvi-download-guard") == nullptr) {
    g_object_set_data(G_OBJECT(web_context), "tolvi-download-guard", GINT_TO_POINTER(1));
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Switched off before the handler is connected, so the handler deals with later changes alone.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(settings, "notify::enable-developer-extras",
                   G_CALLBACK(on_developer_extras_changed), nullptr);
  // Without it pages have no camera, microphone or screen capture to ask for, and the permission
  // question would never come up.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Tab then stops at links as well as at form fields.
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), state);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), state);
  g_signal_connect(view, "close", G_CALLBACK(on_close), state);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), state);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), state);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), state);
  // Connected first, so that a click which only activates the window reaches nothing else.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_activating_click), state);
  // GTK runs handlers in the order they were connected, and a TRUE ends the event. An activating
  // release therefore reaches neither the replay below nor WebKit.
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_activating_click), state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_event), state);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_event), state);

  // Without these handlers outside drags stay with WebKit and the page sees them as ordinary web
  // drops. All four belong together, because each relies on state the others set.
  if (state->hooks.drag_drop_enabled) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
  }
}

}  // namespace tolvi::platform::gtk
