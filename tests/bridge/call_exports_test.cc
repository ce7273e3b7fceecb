// The library exports exactly the interface's names, nothing of its own
// internals (hidden visibility) and nothing of node's.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// The interface's exports by area.
const char* const kExports[] = {
    // process, isolates, contexts
    "v8_init",
    "v8_cleanup",
    "v8_isolate_new",
    "v8_isolate_enter",
    "v8_isolate_leave",
    "v8_isolate_free",
    "v8_isolate_adjust_amount_of_external_allocated_memory",
    "v8_context_new",
    "v8_context_enter",
    "v8_context_leave",
    "v8_context_free",
    "v8_global_object",
    "v8_process_messages",
    // compile, evaluate, call
    "v8_compile",
    "v8_eval_script",
    "v8_eval_module",
    "v8_function_call",
    "v8_constructor_call",
    "v8_object_function_call",
    "v8_object_get",
    "v8_object_set",
    // values
    "v8_value_get",
    "v8_value_get_type",
    "v8_value_clear",
    "v8_value_clear_ex",
    "v8_function_argument_count",
    "v8_function_argument_get",
    "v8_function_argument_get_type",
    "v8_function_this_get",
    "v8_function_result_set",
    "v8_property_this_get",
    "v8_property_value_get",
    "v8_property_value_get_type",
    "v8_property_value_set",
    "v8_object_get_type",
    "v8_array_new",
    "v8_array_length",
    "v8_array_get",
    "v8_array_set",
    // templates and callbacks
    "v8_object_template_new",
    "v8_object_template_free",
    "v8_class_template_new",
    "v8_class_template_free",
    "v8_class_template_method",
    "v8_class_template_static_method",
    "v8_class_template_property",
    "v8_class_template_static_property",
    "v8_class_template_indexed_property",
    "v8_class_template_named_property",
    "v8_class_template_const",
    "v8_class_template_inherit",
    "v8_class_template_get",
    "v8_function_template_new",
    "v8_global_add_class",
    "v8_global_add_function",
    "v8_global_add_constant",
    "v8_property_enums_set",
    "v8_class_template_indices_as_names",
    "v8_property_name_length",
    "v8_class_template_deletable_named_property",
    "v8_property_whole_enums_set",
    // wrapped objects, promises
    "v8_object_new",
    "v8_object_make_weak",
    "v8_object_seal",
    "v8_object_unwrap",
    "v8_object_count",
    "v8_promise_resolver_new",
    "v8_promise_resolver_get",
    "v8_promise_resolve",
    "v8_promise_reject",
    "v8_function_result_promise_resolver",
    // errors, stack
    "v8_throw_exception",
    "v8_error_clear",
    "v8_error_data_clear",
    "v8_stack_info_get",
    "v8_stack_info_clear",
    "v8_function_script_name_or_source_path",
    "v8_function_script_name_or_source_url",
    // debugger
    "v8_debugger_new",
    "v8_debugger_free",
    "v8_debugger_session_new",
    "v8_debugger_session_free",
    "v8_debugger_on_front_message",
    "v8_debugger_wait_for_debugger_client",
    // added here: the reason of a failed start, the host's hook for synchronous waits,
    // where UTF-8 texts for the host are written, the end of a program that spares the
    // final collections, whether script runs from inside the event loop, the host's last
    // word when the engine runs out of memory, the host's wake of a waiting thread and the
    // blocking wait for the event loop, the host's mark of its event callbacks
    "v8_init_error",
    "v8_isolate_set_wait_callback",
    "v8_set_text_allocator",
    "v8_process_ending",
    "v8_isolate_in_event_loop",
    "v8_set_out_of_memory_callback",
    "v8_isolate_wake",
    "v8_wait_for_event",
    "v8_isolate_event_callback",
    // whether a wrapped object's handle still holds its script object, the host's
    // last word when script ends the process
    "v8_object_alive",
    "v8_set_process_exit_callback",
    // the rejection of work the host lets go, handled from the start
    "v8_promise_reject_handled",
    // the end of the message pump under way, once the host's run has settled, and the
    // check phase that the ended round still owes
    "v8_process_messages_end",
    "v8_process_messages_finish_round",
    // the end kept while the host settles what its run left under way
    "v8_process_messages_hold_end",
    // whether the event loop still holds anything that can run script
    "v8_event_loop_alive",
    // the host's word on whether its own work may still settle a promise a wait waits for
    "v8_isolate_set_busy_callback",
    // the whole decimal text of a BigInt, which no value slot carries beyond 64 bits
    "v8_value_bigint_text",
};

std::set<std::string> DefinedSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> names;
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(BridgeExports, ExactlyTheInterface) {
  const std::set<std::string> defined = DefinedSymbols(ORV_BINARY_DIR "/bin/liborvandel_v8.so");
  ASSERT_FALSE(defined.empty()) << "nm found no symbols";
  const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
  // Every name of the interface (80) and the twenty-two additions.
  EXPECT_EQ(expected.size(), 80u + 22);
  EXPECT_EQ(defined, expected);
}

}  // namespace
