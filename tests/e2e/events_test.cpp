// Events and channels in the real engine: listen / emit / unlisten and the target rules, the
// built-in window events and the close-request veto, and channel delivery inline and through
// the channel-data fetch command.

#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

// Starts the shell on a driver page, runs JavaScript in that page and checks the JSON it hands
// back, so events and channels are exercised from the page's side. The page keeps a growing log of
// deliveries. A test registers its listeners first, notes the log's length where earlier entries
// would get in the way, causes the event, flushes, and then reads what arrived. Window events are
// provoked through X11 calls on the real window, and close requests are judged by page reports and
// the process's exit status. The channel tests reuse the same fixture and add a helper that
// streams messages of chosen sizes through one channel.
class EventsTest : public ShellTest {
 protected:
  // Waiting for the page's "loaded" report makes sure that a script sent next runs in the driver
  // page. The close-request loop calls this once per round, after the shell of the previous round
  // has exited.
  void launch_driver() {
    launch("driver.html");
    report("loaded");
  }

  // Runs `body` in the page and returns its value, failing the test on a rejection.
  Json page(const std::string& body) {
    Json result = run_in_page(body);
    // A rejection is recorded without stopping the test, so the caller goes on with whatever
    // `value` holds, null if there is none. Use run_in_page directly where a rejection is the
    // expected result.
    EXPECT_EQ(result["ok"], true) << result.dump() << "\n" << body;
    return result["value"];
  }
};

// Listeners of one event with every kind of target, and which of them each emit reaches.
TEST_F(EventsTest, EmitsReachListenersByTarget) {
  launch_driver();
  page(R"(
    const targets = {
      any: { kind: 'Any' },
      anyLabelMain: { kind: 'AnyLabel', label: 'main' },
      app: { kind: 'App' },
      windowMain: { kind: 'Window', label: 'main' },
      webviewMain: { kind: 'Webview', label: 'main' },
      webviewWindowMain: { kind: 'WebviewWindow', label: 'main' },
      windowOther: { kind: 'Window', label: 'other' },
    };
    for (const [name, target] of Object.entries(targets)) {
      await events.listen(name, 'e2e-target', target);
    }
    return true;
  )");

  struct Case {
    std::string emit_js;  // the invoke that emits
    // Holds the names given to events.listen, which are the keys of `targets` above.
    std::vector<std::string> reached;
  };
  // The names stand in alphabetical order, not in the order of registration: webviewMain comes
  // before windowMain although it was registered after it. The comparison below is between arrays,
  // so a new entry must keep this order.
  const std::vector<std::string> all = {"any",         "anyLabelMain",      "app",
                                        "webviewMain", "webviewWindowMain", "windowMain",
                                        "windowOther"};
  // Takes the target as JavaScript source, not as JSON, and returns a bare call; the `await` is
  // put in front of it where the case is run.
  auto emit_to = [](const std::string& target) {
    return "window.__WEFT__.invoke('plugin:event|emit_to', { event: 'e2e-target', payload: 1, "
           "target: " +
           target + " })";
  };
  // The listener with target Any is reached in each row. An emit to a Window, Webview or
  // WebviewWindow reaches the listener of that same kind and label, plus the AnyLabel listener of
  // that label. An emit to AnyLabel reaches the listeners that carry the label whatever their
  // kind, so App is left out. With label 'other' that leaves any and windowOther, because
  // anyLabelMain names 'main'.
  const std::vector<Case> cases = {
      // An emit without target reaches every listener, the emitting page's own included.
      {"window.__WEFT__.invoke('plugin:event|emit', { event: 'e2e-target', payload: 1 })", all},
      {emit_to("{ kind: 'Any' }"), all},
      {emit_to("{ kind: 'AnyLabel', label: 'main' }"),
       {"any", "anyLabelMain", "webviewMain", "webviewWindowMain", "windowMain"}},
      {emit_to("{ kind: 'Window', label: 'main' }"), {"any", "anyLabelMain", "windowMain"}},
      {emit_to("{ kind: 'Webview', label: 'main' }"), {"any", "anyLabelMain", "webviewMain"}},
      {emit_to("{ kind: 'WebviewWindow', label: 'main' }"),
       {"any", "anyLabelMain", "webviewWindowMain"}},
      {emit_to("{ kind: 'App' }"), {"any", "app"}},
      {emit_to("{ kind: 'Window', label: 'other' }"), {"any", "windowOther"}},
      {emit_to("{ kind: 'AnyLabel', label: 'other' }"), {"any", "windowOther"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emit_js);
    // One page serves the whole table and its log is not cleared between cases, so `from` marks
    // where this case's deliveries begin. Without it, the first case, which reaches all seven
    // listeners, would show up in the later results. The flush comes before the read so that
    // deliveries still under way are counted.
    Json reached = page(R"(
      const from = events.deliveries.length;
      await )" + c.emit_js +
                        R"(;
      await events.flush();
      return events.reached('e2e-target', from);
    )");
    EXPECT_EQ(reached, Json(c.reached));
  }
}

// Emits twice to one listener, once with a nested payload and once with none, to show that a
// missing payload arrives as null and that both deliveries carry the id that listen returned.
TEST_F(EventsTest, DeliveryCarriesEventPayloadAndTheListenersId) {
  launch_driver();
  Json result = page(R"(
    const id = await events.listen('one', 'e2e-payload', { kind: 'Any' });
    const from = events.deliveries.length;
    await window.__WEFT__.invoke('plugin:event|emit',
                                 { event: 'e2e-payload', payload: { a: [1, 'two', null] } });
    await window.__WEFT__.invoke('plugin:event|emit', { event: 'e2e-payload' });
    await events.flush();
    return { id, deliveries: events.deliveries.slice(from) };
  )");
  const Json id = result["id"];
  EXPECT_TRUE(id.is_number_unsigned()) << result.dump();
  // The id is chosen at run time, so it is spliced into the expected text. Comparing the whole
  // array also pins the order of the two emits and rules out extra fields or a third delivery.
  EXPECT_EQ(
      result["deliveries"],
      Json::parse(R"([{"name":"one","event":"e2e-payload","payload":{"a":[1,"two",null]},"id":)" +
                  id.dump() + R"(},{"name":"one","event":"e2e-payload","payload":null,"id":)" +
                  id.dump() + "}]"));
}

TEST_F(EventsTest, UnlistenStopsDelivery) {
  launch_driver();
  // Unlistening takes two steps: the page's own registration is dropped first, then the command
  // tells the shell. The `kept` listener is the control: its delivery shows that the emit did go
  // out, so the absence of `dropped` means something.
  Json result = page(R"(
    const kept = await events.listen('kept', 'e2e-unlisten', { kind: 'Any' });
    const dropped = await events.listen('dropped', 'e2e-unlisten', { kind: 'Any' });
    window.__WEFT_EVENT__.unregisterListener('e2e-unlisten', dropped);
    const reply = await window.__WEFT__.invoke('plugin:event|unlisten',
                                               { event: 'e2e-unlisten', eventId: dropped });
    const from = events.deliveries.length;
    await window.__WEFT__.invoke('plugin:event|emit', { event: 'e2e-unlisten', payload: 2 });
    await events.flush();
    return { reply, reached: events.reached('e2e-unlisten', from) };
  )");
  EXPECT_EQ(result["reply"], nullptr);
  EXPECT_EQ(result["reached"], Json::array({"kept"}));
}

TEST_F(EventsTest, EventNamesAreCheckedOnEveryEventCommand) {
  launch_driver();
  // The refusal quotes this sentence word for word after naming the argument and the command.
  const std::string rule =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  struct Case {
    std::string command;
    std::string args_js;
    bool ok;
  };
  // An empty name passes, since it holds no character that breaks the rule, and letters and digits
  // outside ASCII count as alphanumeric. The doubled backslash in the emit_to row leaves `\n` in
  // the script, which JavaScript turns into a real newline. The numbers used for `handler` and
  // `eventId` belong to no listener registered here.
  const std::vector<Case> cases = {
      {"listen", "{ event: 'has space', target: { kind: 'Any' }, handler: 1 }", false},
      {"listen", "{ event: 'dot.ted', target: { kind: 'Any' }, handler: 1 }", false},
      {"listen", "{ event: '', target: { kind: 'Any' }, handler: 1 }", true},
      {"listen", "{ event: 'a-b/c:d_e9', target: { kind: 'Any' }, handler: 1 }", true},
      {"listen", "{ event: 'ünïcödé/数字٣', target: { kind: 'Any' }, handler: 1 }", true},
      {"emit", "{ event: 'has space' }", false},
      {"emit", "{ event: 'a-b/c:d_e9' }", true},
      {"emit_to", "{ event: 'with\\nnewline', target: { kind: 'Any' } }", false},
      {"unlisten", "{ event: 'semi;colon', eventId: 0 }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args_js);
    // Goes through run_in_page because `page` would fail the test on the rejections that half of
    // this table is about.
    Json result = run_in_page("return await window.__WEFT__.invoke('plugin:event|" + c.command +
                              "', " + c.args_js + ");");
    EXPECT_EQ(result["ok"], c.ok) << result.dump();
    if (!c.ok) {
      // For emit, for example, the text starts "invalid args `event` for command `emit`: " and
      // ends with the rule.
      EXPECT_EQ(result["error"], "invalid args `event` for command `" + c.command + "`: " + rule);
    }
  }
}

TEST_F(EventsTest, BadTargetsAndHandlersAreRefusedWithTheArgumentMessage) {
  launch_driver();
  // The event name is a valid one, so the unknown target kind is what gets refused. Only the start
  // of the message is checked; the wording after the colon is left open.
  Json result = run_in_page(
      "return await window.__WEFT__.invoke('plugin:event|listen', "
      "{ event: 'ok', target: { kind: 'Nowhere' }, handler: 1 });");
  EXPECT_EQ(result["ok"], false);
  EXPECT_TRUE(result["error"].get<std::string>().starts_with(
      "invalid args `target` for command `listen`: "))
      << result.dump();
}

// ---------------------------------------------------------------------------------------
// Built-in window events

TEST_F(EventsTest, ResizingAndMovingTheWindowEmitPhysicalSizesAndPositions) {
  launch_driver();
  // The listeners must be in place before the window is resized and moved, or the events could
  // pass unseen.
  page(R"(
    await events.listen('anyResized', 'weft:window-resized', { kind: 'Any' });
    await events.listen('appResized', 'weft:window-resized', { kind: 'App' });
    await events.listen('moved', 'weft:window-moved', { kind: 'Window', label: 'main' });
    return true;
  )");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  x11::resize(window, 1300, 1000);
  x11::move(window, 40, 30);

  // Sizes and positions are those the window queries give afterwards (physical pixels,
  // scale 1 here): the last event of each kind matches the final state.
  auto last_matches = [&](const std::string& name, const std::string& query) {
    return eventually([&] {
      // Event and query are read again on every attempt, because a resize or move may produce
      // several events and the window may not have settled yet.
      Json state = run_in_page(R"(
        await events.flush();
        const seen = events.deliveries.filter((d) => d.name === ')" +
                               name + R"(');
        return { last: seen.length ? seen[seen.length - 1].payload : null,
                 now: await window.__WEFT__.invoke(')" +
                               query + R"(') };
      )");
      // Until the first event arrives `last` is null, so the null check keeps a null query answer
      // from passing as a match. A rejected script counts as "not yet" and is tried again.
      return state["ok"] == true && state["value"]["last"] == state["value"]["now"] &&
             !state["value"]["now"].is_null();
    });
  };
  EXPECT_TRUE(last_matches("anyResized", "plugin:window|inner_size")) << diagnostics();
  EXPECT_TRUE(last_matches("moved", "plugin:window|outer_position")) << diagnostics();

  // Read after the waits above, when the Any listener has already received the final resize. The
  // zero for the App listener is therefore not just a matter of asking too early.
  Json sizes = page(R"(
    return { inner: await window.__WEFT__.invoke('plugin:window|inner_size'),
             position: await window.__WEFT__.invoke('plugin:window|outer_position'),
             app: events.deliveries.filter((d) => d.name === 'appResized').length };
  )");
  EXPECT_EQ(sizes["inner"]["width"], 1300);
  EXPECT_EQ(sizes["position"], Json::parse(R"({"x":40,"y":30})"));
  // A listener with the App target never gets window events.
  EXPECT_EQ(sizes["app"], 0);
}

TEST_F(EventsTest, FocusAndBlurAreEmitted) {
  launch_driver();
  page(R"(
    await events.listen('focused', 'weft:window-focused', { kind: 'Any' });
    await events.listen('blurred', 'weft:window-blurred', { kind: 'Any' });
    return true;
  )");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  // Another client's window takes the focus, then the shell's window gets it back.
  Process other({"/usr/bin/xmessage", "-title", "e2e-other", "-geometry", "+0+0", "e2e other"});
  auto other_window = x11::find_window(other.pid(), "e2e-other");
  ASSERT_TRUE(other_window) << "xmessage window not found";

  // The shell's window has to hold the focus first; otherwise moving it to the other window would
  // take nothing away and no blur would follow.
  x11::focus(window);
  x11::focus(*other_window);
  // Focus changes reach the page asynchronously, so the log is polled, and more than one blur is
  // accepted.
  EXPECT_TRUE(eventually([&] {
    return page("await events.flush(); return events.reached('weft:window-blurred', 0);").size() >=
           1;
  }));
  x11::focus(window);
  EXPECT_TRUE(eventually([&] {
    return page("await events.flush(); return events.reached('weft:window-focused', 0);").size() >=
           1;
  }));
}

// ---------------------------------------------------------------------------------------
// Close requests

TEST_F(EventsTest, CloseRequestListenerOnMainKeepsTheWindowOpenUntilQuit) {
  // Both kinds of target that name the window must hold it open. The quit at the end of a round
  // ends the process, so each kind gets a shell of its own.
  for (const std::string kind : {"Window", "WebviewWindow"}) {
    SCOPED_TRACE(kind);
    launch_driver();
    page(R"(
      await e2e.listen('weft:close-requested', { kind: ')" +
         kind + R"(', label: 'main' },
                       () => e2e.report('close-requested'));
      return true;
    )");
    x11::WindowId window = main_window();
    ASSERT_NE(window, 0u);
    x11::key(window, "ctrl+w");
    // Waiting for this report proves that the close request reached the page before the checks on
    // the still open window begin.
    report("close-requested");
    // The window is still there and its page still answers; the page may not close it.
    Json refused = page(R"(
      const close = await e2e.invoke('plugin:window|close');
      const destroy = await e2e.invoke('plugin:window|destroy');
      return { close, destroy };
    )");
    // e2e.invoke hands a refusal back as an object with an `error` field instead of throwing,
    // which is why the script as a whole still succeeds in `page`.
    EXPECT_EQ(refused["close"]["error"], "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(refused["destroy"]["error"], "Command plugin:window|destroy not allowed by ACL");
    EXPECT_TRUE(shell->running());
    EXPECT_TRUE(x11::find_window(shell->pid(), "Tolvi PRO", Seconds{1}));

    // The listener is still registered here, so this shows that it holds back a close request but
    // not a quit.
    x11::key(window, "ctrl+q");
    auto status = shell->wait_exit();
    ASSERT_TRUE(status) << diagnostics();
    EXPECT_TRUE(status->exited && status->code == 0) << *status;
  }
}

TEST_F(EventsTest, CloseRequestListenersElsewhereDoNotKeepTheWindow) {
  // Listeners that do not name this window (another label, or every window) watch the close
  // but do not take it over: the window closes and the process ends with status 0.
  launch_driver();
  // None of these listeners names 'main' as its label. The two with target Any do see the events,
  // and the page disappears along with the window soon afterwards.
  page(R"(
    await e2e.listen('weft:close-requested', { kind: 'Window', label: 'other' }, () => {});
    await e2e.listen('weft:close-requested', { kind: 'Any' },
                     () => e2e.reportSync('close-requested'));
    await e2e.listen('weft:window-destroyed', { kind: 'Any' },
                     () => e2e.reportSync('window-destroyed'));
    return true;
  )");
  x11::key(main_window(), "ctrl+w");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window was kept open\n" << diagnostics();
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
  // Counted after the process has ended and without waiting, so both reports must have reached the
  // server by then. Exactly one of each also rules out a repeated event.
  EXPECT_EQ(server.reports("close-requested").size(), 1u) << diagnostics();
  EXPECT_EQ(server.reports("window-destroyed").size(), 1u) << diagnostics();
}

// ---------------------------------------------------------------------------------------
// Channels

class ChannelsTest : public EventsTest {
 protected:
  // Streams `sizes` of `kind` through the test stream group; returns, per message index,
  // its description, plus the end message and the group's reply (how many it parked).
  Json stream(const std::string& kind, const std::vector<int>& sizes) {
    // The sizes are dumped as a JSON array, which is also valid JavaScript: {9000, 10} becomes
    // [9000,10]. The command's reply is awaited before `done`, which yields the collected messages
    // together with the end message.
    return page(R"(
      const { channel, done } = events.channel();
      const reply = await window.__WEFT__.invoke('plugin:test_stream|send',
          { channel, kind: ')" +
                kind + "', sizes: " + Json(sizes).dump() + R"( });
      const { messages, end } = await done;
      return { reply, end, messages: messages.map(events.describe) };
    )");
  }
};

TEST_F(ChannelsTest, MessagesAtTheInlineLimitsArriveWithTheirContent) {
  launch_driver();
  struct Case {
    std::string kind;
    int size;
    std::string type;
    int parked;  // 1: parked and fetched by the page; 0: sent inline
  };
  // Each pair sits on both sides of a limit: 1023 bytes go inline and 1024 are parked, while for
  // json the change comes between 8191 and 8192. The type the page sees is the same on either
  // path.
  const std::vector<Case> cases = {
      {"bytes", 1023, "ArrayBuffer", 0},
      {"bytes", 1024, "ArrayBuffer", 1},
      {"json", 8191, "string", 0},
      {"json", 8192, "string", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.size));
    Json result = stream(c.kind, {c.size});
    EXPECT_EQ(result["reply"], Json({{"parked", c.parked}}));
    // The end message takes the index after the last message. The single message has index 0, so
    // the end has 1.
    EXPECT_EQ(result["end"], Json::parse(R"({"end":true,"index":1})"));
    ASSERT_EQ(result["messages"].size(), 1u) << result.dump();
    const Json& message = result["messages"][0];
    EXPECT_EQ(message["type"], c.type) << message.dump();
    EXPECT_EQ(message["length"], c.size);
    EXPECT_EQ(message["intact"], true);
  }
}

TEST_F(ChannelsTest, MixedInlineAndParkedMessagesKeepTheirIndexes) {
  launch_driver();
  // 9000, 20000 and 8192 reach the json limit and are parked, which gives the 3 expected below;
  // the other four go inline. A parked message needs an extra fetch, so an inline one sent after
  // it could overtake it. The page must still hand them over in the order sent.
  const std::vector<int> sizes = {9000, 10, 20000, 12, 8192, 8191, 3};
  Json result = stream("json", sizes);
  ASSERT_EQ(result["messages"].size(), sizes.size()) << result.dump();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(result["messages"][i]["length"], sizes[i]) << i;
    EXPECT_EQ(result["messages"][i]["intact"], true) << i;
  }
  EXPECT_EQ(result["end"]["index"], sizes.size());
  EXPECT_EQ(result["reply"]["parked"], 3);
}

TEST_F(ChannelsTest, RemovingAnAppListenerEndsItsChannel) {
  launch_driver();
  // The app group keeps a listener's channel until the page removes it; dropping it sends
  // the end message, after no messages at all.
  Json result = page(R"(
    const { channel, done } = events.channel();
    const channelId = Number(channel.slice('__CHANNEL__:'.length));
    const registered = await window.__WEFT__.invoke('plugin:app|register_listener',
                                                    { event: 'e2e-app', handler: channel });
    const removed = await window.__WEFT__.invoke('plugin:app|remove_listener',
                                                 { event: 'e2e-app', channelId });
    const { messages, end } = await done;
    return { registered, removed, messages, end };
  )");
  // Registering takes the whole channel string, while removing takes just the number behind the
  // `__CHANNEL__:` prefix. Both commands reply with null.
  EXPECT_EQ(result["registered"], nullptr) << result.dump();
  EXPECT_EQ(result["removed"], nullptr) << result.dump();
  EXPECT_EQ(result["messages"], Json::array());
  // No message was sent, so the end message itself has index 0.
  EXPECT_EQ(result["end"], Json::parse(R"({"end":true,"index":0})"));
}

TEST_F(ChannelsTest, ChannelDataFetchRefusals) {
  launch_driver();
  // Every value parked so far in this process (ids 0 to 2: the streamed one and the test
  // group's probes) has been taken already, so fetching any of them again finds nothing.
  stream("bytes", {4096});
  struct Case {
    std::string header_js;  // options of the fetch call
    std::string error;
  };
  // A header that parses as an id but has nothing parked under it gives "data not found"; '+2'
  // belongs here, as the sign is accepted. A header that does not parse is answered like an absent
  // one. 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, so it falls in that
  // second group.
  const std::vector<Case> cases = {
      {"{ headers: { 'Weft-Channel-Id': '0' } }", "data not found"},
      {"{ headers: { 'Weft-Channel-Id': '1' } }", "data not found"},
      {"{ headers: { 'Weft-Channel-Id': '+2' } }", "data not found"},
      {"{ headers: { 'Weft-Channel-Id': '4242' } }", "data not found"},
      {"{}", "missing channel id header"},
      {"{ headers: { 'Weft-Channel-Id': 'x1' } }", "missing channel id header"},
      {"{ headers: { 'Weft-Channel-Id': '4294967296' } }", "missing channel id header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header_js);
    // The command gets null for its arguments; the id travels in the request headers, given as the
    // third parameter of invoke.
    Json result =
        run_in_page("return await window.__WEFT__.invoke('plugin:__weft_channel__|fetch', null, " +
                    c.header_js + ");");
    EXPECT_EQ(result["ok"], false) << result.dump();
    EXPECT_EQ(result["error"], c.error);
  }
}

TEST_F(ChannelsTest, BadChannelArgumentsAreRefused) {
  launch_driver();
  struct Case {
    std::string channel;
    std::string error;
  };
  // Without the full prefix, colon included, the string itself is refused. Once the prefix
  // matches, the rest must be a number that fits in 32 bits, and 2^32 is the first that does not.
  const std::vector<Case> cases = {
      {"no-prefix", "invalid channel string"},
      {"__CHANNEL__", "invalid channel string"},
      {"__CHANNEL__:x", "invalid channel ID"},
      {"__CHANNEL__:4294967296", "invalid channel ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Kind and sizes are valid, so the refusal can be put down to the channel. Dumping the string
    // as JSON puts the quotes around it that the script needs.
    Json result =
        run_in_page("return await window.__WEFT__.invoke('plugin:test_stream|send', { channel: " +
                    Json(c.channel).dump() + ", kind: 'json', sizes: [2] });");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], "invalid args `channel` for command `send`: " + c.error);
  }
}

}  // namespace
}  // namespace tolvi::e2e
