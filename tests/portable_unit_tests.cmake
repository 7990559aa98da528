# Unit tests that need neither the local vault server nor a POSIX system:
# built into arcavel_unit_tests on Linux and into arcavel_unit_tests.exe for
# the Windows checks under Wine.
set(ARCAVEL_PORTABLE_UNIT_TESTS
  unit/common/text_test.cpp
  unit/common/paths_test.cpp
  unit/common/tokenizer_test.cpp
  unit/common/integer_list_test.cpp
  unit/common/dates_test.cpp
  unit/common/base64_test.cpp
  unit/client/uri_test.cpp
  unit/client/errors_test.cpp
  unit/client/tls_library_test.cpp
  unit/model/json_test.cpp
  unit/model/object_test.cpp
  unit/model/record_test.cpp
  unit/model/file_record_test.cpp
  unit/model/object_list_test.cpp
  unit/platform/registry_tree_test.cpp
  unit/platform/deadline_timers_test.cpp
  unit/settings/session_test.cpp
  unit/settings/session_file_test.cpp
  unit/settings/session_list_test.cpp
  unit/host/host_boundary_test.cpp
  unit/host/operation_report_test.cpp
  unit/host/export_barrier_test.cpp
  unit/engine/panel_list_test.cpp
  unit/engine/versioned_names_test.cpp
  unit/host/plugin_test.cpp
  unit/dialogs/dialog_layout_test.cpp
  unit/dialogs/sign_in_dialogs_test.cpp
  unit/dialogs/session_dialogs_test.cpp
  unit/dialogs/small_dialogs_test.cpp
  unit/dialogs/record_dialogs_test.cpp
  unit/dialogs/report_dialog_test.cpp
  unit/dialogs/run_dialog_test.cpp
  unit/contract/host_contract_test.cpp)

# The test support that runs on every platform (fakes of the ports, temporary
# folders, time zones); the devserver fixture and the hostile server are POSIX.
set(ARCAVEL_PORTABLE_TEST_SUPPORT
  support/fake_registry.cpp
  support/fake_files.cpp
  support/fake_host.cpp
  support/temp_dir.cpp
  support/time_zones.cpp)
