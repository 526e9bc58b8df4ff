// The tray icon as hosts see it on the bus: registration with the watcher, the item's
// properties, the menu and what clicks on icon and menu turn into.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>

#include "platform/gtk/tray.hpp"
#include "support/bus_client.hpp"
#include "support/fake_watcher.hpp"
#include "support/menu_layout.hpp"
#include "support/wait.hpp"

namespace {

using platform::ButtonState;
using platform::MenuItemKind;
using platform::MouseButton;
using platform::TrayEventKind;
using platform::gtk::Tray;

// Given to Tray::create and expected back as the item's Id property.
constexpr const char* APP_ID = "app.belvora.desktop";
// Object path and interface of the item's properties and of Activate, SecondaryActivate,
// ContextMenu and Scroll.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

// 2 x 2 pixels, R G B A each, all bytes different so that any mix-up shows.
constexpr std::array<std::uint8_t, 16> ICON_RGBA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                                    0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x0f};
// The bytes the item must publish as IconPixmap for ICON_RGBA, in the byte order named by the
// comparison's message.
constexpr std::array<std::uint8_t, 16> ICON_ARGB = {0x44, 0x11, 0x22, 0x33, 0x88, 0x55, 0x66, 0x77,
                                                    0xcc, 0x99, 0xaa, 0xbb, 0x0f, 0xdd, 0xee, 0xf0};

// Five entries in a set order, labels in two scripts so that non-ASCII text must pass through
// unchanged; the last field is a check item's starting mark, as
// CheckItemStartsWithTheMarkItWasGiven shows.
const std::vector<platform::MenuItem> MENU = {
    {"open", "Belvora খুলুন / Open", MenuItemKind::Item, false},
    {"mute", "বার্তা বন্ধ রাখুন / Mute alerts", MenuItemKind::Check, false},
    {"printer", "প্রিন্টার… / Printers…", MenuItemKind::Item, false},
    {"", "", MenuItemKind::Separator, false},
    {"quit", "বের হন / Quit", MenuItemKind::Item, false},
};

class TrayOnBus : public ::testing::Test {
 protected:
  // g_bus_get_sync returns a reference to the process's shared session connection, which the
  // destructor releases.
  TrayOnBus() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // The test's bus goes away before the process ends; that must not end the process.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }
  ~TrayOnBus() override { g_object_unref(bus_); }

  // Builds a tray whose callbacks append to menu_ids_ and events_ and count openings_; on failure
  // it records the error and returns null, so callers stop at ASSERT_TRUE(tray).
  std::unique_ptr<Tray> make_tray(std::vector<platform::MenuItem> menu = MENU) {
    platform::TraySpec spec;
    spec.id = "main";
    spec.tooltip = "Belvora";
    spec.menu = std::move(menu);
    spec.on_menu = [this](const std::string& id) { menu_ids_.push_back(id); };
    spec.on_event = [this](const platform::TrayEvent& event) { events_.push_back(event); };
    spec.on_menu_opening = [this] { ++openings_; };
    auto tray = Tray::create(bus_, spec, platform::Icon{2, 2, ICON_RGBA.data()}, APP_ID);
    EXPECT_TRUE(tray.has_value()) << (tray ? "" : tray.error());
    return tray ? std::move(*tray) : nullptr;
  }

  // Counts entries the watcher recorded for the tray's bus name sent from this fixture's
  // connection, so registrations by other senders do not count; times asks for at least that many.
  bool registered(const gui::FakeWatcher& watcher, const Tray& tray, std::size_t times = 1) {
    std::size_t count = 0;
    for (const auto& item : watcher.items())
      if (item.service == tray.bus_name() && item.sender == g_dbus_connection_get_unique_name(bus_)) ++count;
    return count >= times;
  }

  // The menu, once libdbusmenu has put it on the bus.
  std::vector<gui::MenuRow> menu_of(const Tray& tray) {
    std::vector<gui::MenuRow> rows;
    // Polled because the menu is exported some time after the tray is made; read at /MenuBar, the
    // path the item's Menu property names. On a timeout the rows stay empty.
    EXPECT_TRUE(gui::wait_until([&] {
      auto read = gui::read_menu(client_, tray.bus_name(), "/MenuBar");
      if (read) rows = *read;
      return read.has_value();
    }));
    return rows;
  }

  // Reads the menu afresh, so it sees marks changed by clicks; nothing when no row has the label
  // or the row has no toggle state.
  std::optional<int> toggle_state(const Tray& tray, const std::string& label) {
    auto row = gui::row_labelled(menu_of(tray), label);
    return row ? row->toggle_state : std::nullopt;
  }

  GDBusConnection* bus_;
  gui::PeerThread peers_;
  // Used as a host would be: it reads the item's properties and sends it calls.
  gui::BusClient client_;
  // In the order the tray reported them.
  std::vector<std::string> menu_ids_;
  std::vector<platform::TrayEvent> events_;
  int openings_ = 0;
};

TEST_F(TrayOnBus, RegistersItsBusNameWithARunningWatcher) {
  gui::FakeWatcher watcher(peers_);
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // A prefix test: for pid 4321 the name must begin "org.kde.StatusNotifierItem-4321-"; rfind at 0
  // returns 0 only for a prefix.
  EXPECT_EQ(tray->bus_name().rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u);
  // Registration reaches the watcher asynchronously, hence the wait.
  EXPECT_TRUE(gui::wait_until([&] { return registered(watcher, *tray); }));
}

TEST_F(TrayOnBus, RegistersWhenTheWatcherComesLaterAndAgainAfterItRestarts) {
  auto tray = make_tray();  // no watcher yet: not an error
  ASSERT_TRUE(tray);
  // The tray owning its name shows it is up even though no watcher took its registration.
  ASSERT_TRUE(gui::wait_until([&] { return client_.name_has_owner(tray->bus_name()); }));
  {
    gui::FakeWatcher watcher(peers_);
    EXPECT_TRUE(gui::wait_until([&] { return registered(watcher, *tray); }));
  }
  // The watcher's name must be gone before the next one starts, so the new watcher is a fresh
  // owner and any registration it records was sent to it.
  ASSERT_TRUE(gui::wait_until([&] { return !client_.name_has_owner("org.kde.StatusNotifierWatcher"); }));
  gui::FakeWatcher restarted(peers_);
  EXPECT_TRUE(gui::wait_until([&] { return registered(restarted, *tray); }));
}

TEST_F(TrayOnBus, KnowsWhetherAHostDrawsTheIconAsHostsAndWatchersComeAndGo) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(gui::wait_until([&] { return client_.name_has_owner(tray->bus_name()); }));
  EXPECT_FALSE(tray->host_present()) << "no watcher counts as no host";

  // A watcher that reports no host: registration alone must not make host_present true.
  std::optional<gui::FakeWatcher> watcher(std::in_place, peers_, gui::TrayHost::None);
  ASSERT_TRUE(gui::wait_until([&] { return registered(*watcher, *tray); }));
  EXPECT_FALSE(tray->host_present());
  watcher->set_host(gui::TrayHost::Registered);
  EXPECT_TRUE(gui::wait_until([&] { return tray->host_present(); }));
  watcher->set_host(gui::TrayHost::None);
  EXPECT_TRUE(gui::wait_until([&] { return !tray->host_present(); }));
  watcher->set_host(gui::TrayHost::Registered);
  EXPECT_TRUE(gui::wait_until([&] { return tray->host_present(); }));

  // Destroying the watcher releases its name; the tray must treat that as the host leaving.
  watcher.reset();
  EXPECT_TRUE(gui::wait_until([&] { return !tray->host_present(); })) << "the host left with its watcher";
  watcher.emplace(peers_, gui::TrayHost::Registered);
  EXPECT_TRUE(gui::wait_until([&] { return tray->host_present(); })) << "a watcher with a host came";
}

TEST_F(TrayOnBus, ItemDescribesAnActiveApplicationIconWithItsPixels) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(gui::wait_until([&] { return client_.name_has_owner(tray->bus_name()); }));
  // Every property of the item in one call, read below with lookup_string and g_variant_lookup.
  auto all = client_.get_all(tray->bus_name(), ITEM_PATH, ITEM_INTERFACE);
  ASSERT_TRUE(all) << all.error();
  GVariant* props = all->get();

  EXPECT_EQ(gui::lookup_string(props, "Category"), "ApplicationStatus");
  EXPECT_EQ(gui::lookup_string(props, "Id"), APP_ID);
  EXPECT_EQ(gui::lookup_string(props, "Title"), "Belvora");
  EXPECT_EQ(gui::lookup_string(props, "Status"), "Active");
  gboolean is_menu = TRUE;
  EXPECT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu) << "a left click must reach Activate, not open the menu";
  const char* menu = nullptr;
  EXPECT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu));
  EXPECT_STREQ(menu, "/MenuBar");

  gui::VariantPtr tooltip(g_variant_lookup_value(props, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)")));
  ASSERT_TRUE(tooltip);
  const char *tip_icon, *tip_title, *tip_text;
  // ToolTip holds icon name, pixmaps, title and text; the null target skips the pixmap array.
  g_variant_get(tooltip.get(), "(&sa(iiay)&s&s)", &tip_icon, nullptr, &tip_title, &tip_text);
  EXPECT_STREQ(tip_title, "Belvora");

  gui::VariantPtr pixmaps(g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  gui::VariantPtr pixmap(g_variant_get_child_value(pixmaps.get(), 0));
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  // @ay hands out a new reference to the byte array, released by owned_bytes.
  g_variant_get(pixmap.get(), "(ii@ay)", &width, &height, &bytes);
  gui::VariantPtr owned_bytes(bytes);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  gsize size = 0;
  // Element size 1, so size comes back as the byte count: 16 for 2 x 2 pixels of 4 bytes.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), std::vector<std::uint8_t>(ICON_ARGB.begin(), ICON_ARGB.end()))
      << "ARGB32 in network byte order: A, R, G, B";
}

TEST_F(TrayOnBus, MenuShowsTheItemsInOrderWithTheCheckItemOff) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // Five rows as in MENU: only the separator has a type, only the check item a toggle type and a
  // state, 0 since it starts off.
  const auto rows = menu_of(*tray);
  ASSERT_EQ(rows.size(), 5u);
  struct Expected {
    const char* label;
    const char* type;
    const char* toggle_type;
    std::optional<int> toggle_state;
  };
  const Expected expected[] = {
      {"Belvora খুলুন / Open", "", "", std::nullopt},
      {"বার্তা বন্ধ রাখুন / Mute alerts", "", "checkmark", 0},
      {"প্রিন্টার… / Printers…", "", "", std::nullopt},
      {"", "separator", "", std::nullopt},
      {"বের হন / Quit", "", "", std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].label, expected[i].label);
    EXPECT_EQ(rows[i].type, expected[i].type);
    EXPECT_EQ(rows[i].toggle_type, expected[i].toggle_type);
    EXPECT_EQ(rows[i].toggle_state, expected[i].toggle_state);
    // Every row, the separator included, must be enabled and visible.
    EXPECT_TRUE(rows[i].enabled);
    EXPECT_TRUE(rows[i].visible);
  }
}

TEST_F(TrayOnBus, CheckItemStartsWithTheMarkItWasGiven) {
  auto tray = make_tray({{"mute", "Mute", MenuItemKind::Check, true}});
  ASSERT_TRUE(tray);
  // A mark given as true is read back as toggle state 1.
  EXPECT_EQ(toggle_state(*tray, "Mute"), 1);
}

TEST_F(TrayOnBus, EachClickOnTheCheckItemFlipsItsMarkAndReportsTheId) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto mute = gui::row_labelled(menu_of(*tray), "বার্তা বন্ধ রাখুন / Mute alerts");
  ASSERT_TRUE(mute);

  ASSERT_TRUE(gui::click(client_, tray->bus_name(), "/MenuBar", mute->id));
  // Waiting for the callback before reading the mark makes sure the click was handled; the mark
  // goes to 1, then back to 0.
  EXPECT_TRUE(gui::wait_until([&] { return menu_ids_.size() == 1; }));
  EXPECT_EQ(toggle_state(*tray, mute->label), 1);

  ASSERT_TRUE(gui::click(client_, tray->bus_name(), "/MenuBar", mute->id));
  EXPECT_TRUE(gui::wait_until([&] { return menu_ids_.size() == 2; }));
  EXPECT_EQ(toggle_state(*tray, mute->label), 0);
  EXPECT_EQ(menu_ids_, (std::vector<std::string>{"mute", "mute"}));
}

TEST_F(TrayOnBus, ClickOnAPlainItemReportsItsIdAndLeavesTheMarkAlone) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto rows = menu_of(*tray);
  // Clicked in an order unlike MENU's, so menu_ids_ must follow the clicks, not the menu.
  for (const char* label : {"বের হন / Quit", "Belvora খুলুন / Open", "প্রিন্টার… / Printers…"}) {
    const auto row = gui::row_labelled(rows, label);
    ASSERT_TRUE(row) << label;
    ASSERT_TRUE(gui::click(client_, tray->bus_name(), "/MenuBar", row->id));
  }
  EXPECT_TRUE(gui::wait_until([&] { return menu_ids_.size() == 3; }));
  EXPECT_EQ(menu_ids_, (std::vector<std::string>{"quit", "open", "printer"}));
  EXPECT_EQ(toggle_state(*tray, "বার্তা বন্ধ রাখুন / Mute alerts"), 0);
}

TEST_F(TrayOnBus, EitherWayAHostOpensTheMenuIsReported) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // Makes sure the menu is exported before the host opens it.
  menu_of(*tray);
  // AboutToShow and an opened event each count as one opening, and neither reports a menu id.
  ASSERT_TRUE(gui::open_menu(client_, tray->bus_name(), "/MenuBar", gui::MenuOpening::AboutToShow));
  EXPECT_TRUE(gui::wait_until([&] { return openings_ == 1; }));
  ASSERT_TRUE(gui::open_menu(client_, tray->bus_name(), "/MenuBar", gui::MenuOpening::OpenedEvent));
  EXPECT_TRUE(gui::wait_until([&] { return openings_ == 2; }));
  EXPECT_TRUE(menu_ids_.empty());
}

TEST_F(TrayOnBus, ClicksOnTheIconBecomeReleasedClicksOfTheirButton) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(gui::wait_until([&] { return client_.name_has_owner(tray->bus_name()); }));
  auto call = [&](const char* method, GVariant* args) {
    auto reply = client_.call(tray->bus_name(), ITEM_PATH, ITEM_INTERFACE, method, args);
    EXPECT_TRUE(reply) << method << ": " << (reply ? "" : reply.error());
  };
  // Scroll is answered but must raise no event, so three calls give three events.
  call("Scroll", g_variant_new("(is)", 120, "vertical"));  // no event
  call("Activate", g_variant_new("(ii)", 10, 20));
  call("SecondaryActivate", g_variant_new("(ii)", 10, 20));
  call("ContextMenu", g_variant_new("(ii)", 10, 20));

  // The item handles each call before the test sees its answer, so all events are in.
  const MouseButton expected[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};
  ASSERT_EQ(events_.size(), std::size(expected));
  for (std::size_t i = 0; i < events_.size(); ++i) {
    EXPECT_EQ(events_[i].kind, TrayEventKind::Click);
    EXPECT_EQ(events_[i].button, expected[i]);
    EXPECT_EQ(events_[i].state, ButtonState::Released);
  }
  // Opening the context menu reports no menu id either.
  EXPECT_TRUE(menu_ids_.empty());
}

TEST_F(TrayOnBus, CreationRefusesAMissingIconOrAConnectionTheMenuCannotShare) {
  platform::TraySpec spec;
  spec.menu = MENU;
  // Refused in turn: an empty icon, the client_ connection and a null connection; the spec here
  // has no id or callbacks.
  EXPECT_FALSE(Tray::create(bus_, spec, platform::Icon{}, APP_ID));
  EXPECT_FALSE(Tray::create(client_.connection(), spec, platform::Icon{2, 2, ICON_RGBA.data()}, APP_ID));
  EXPECT_FALSE(Tray::create(nullptr, spec, platform::Icon{2, 2, ICON_RGBA.data()}, APP_ID));
}

}  // namespace
