# SPDX-License-Identifier: MIT
# The files of `record --check` that speak only the platform and the engine's public header: record.exe
# builds them, and so does the host suite that runs them on winsim (tests/check_report_test.cpp).
set(RECORD_CHECK_SOURCES CheckReport.cpp CheckRun.cpp MachineFacts.cpp Recorder.cpp ScreenGrab.cpp StillArea.cpp
  StatusSummary.cpp)
list(TRANSFORM RECORD_CHECK_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
