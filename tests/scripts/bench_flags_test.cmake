# SPDX-License-Identifier: MIT
# What a benchmark program prints for Google Benchmark's report flags (bench/report_probe, run
# through RunWithMedians as every benchmark program is): the report in the format asked for on
# stdout or in the --benchmark_out file, and the median summary beside it.
#   cmake -DPROBE=<report_probe> -DWORK=<folder> -P bench_flags_test.cmake
cmake_minimum_required(VERSION 3.21)
file(MAKE_DIRECTORY ${WORK})

function(fail name message)
  message(SEND_ERROR "${name}: ${message}")
endfunction()

# The JSON report has the median aggregate of "probe" with its counter.
function(check_json name text)
  string(JSON count ERROR_VARIABLE error LENGTH "${text}" benchmarks)
  if(error)
    fail(${name} "not one JSON document: ${error}\n${text}")
    return()
  endif()
  set(found FALSE)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON bench_name GET "${text}" benchmarks ${i} name)
    string(JSON probe ERROR_VARIABLE no_counter GET "${text}" benchmarks ${i} probe)
    if(bench_name STREQUAL "probe_median" AND NOT no_counter AND probe EQUAL 42)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    fail(${name} "the JSON report has no probe_median with counter 42:\n${text}")
  endif()
endfunction()

# case: name, arguments (;-list), where the summary goes (stdout or stderr), format of stdout
# (console, json, csv), format of the --benchmark_out file (none, json, csv, console).
set(cases
  "default||stdout|console|none"
  "json|--benchmark_format=json|stderr|json|none"
  "csv|--benchmark_format=csv|stderr|csv|none"
  "console|--benchmark_format=console|stdout|console|none"
  "out_json|--benchmark_out=@OUT@,--benchmark_out_format=json|stdout|console|json"
  "json_and_out_csv|--benchmark_format=json,--benchmark_out=@OUT@,--benchmark_out_format=csv|stderr|json|csv"
  "single_run|--benchmark_format=json,--benchmark_repetitions=1|stderr|json_single|none")

foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 summary_on)
  list(GET fields 3 stdout_format)
  list(GET fields 4 out_format)
  set(out ${WORK}/${name}.out)
  file(REMOVE ${out})
  string(REPLACE "@OUT@" "${out}" args "${args}")
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND ${PROBE} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    fail(${name} "exit status ${status}\n${stderr}")
    continue()
  endif()

  # The summary (and the note before the run) on the stream the format leaves free, and only there.
  set(summary_re "probe: median counter 42 of probe")
  if(summary_on STREQUAL "stdout")
    set(with "${stdout}")
    set(without "${stderr}")
  else()
    set(with "${stderr}")
    set(without "${stdout}")
  endif()
  if(NOT with MATCHES "probe: note before the run" OR NOT with MATCHES "${summary_re}")
    fail(${name} "no note and median summary on ${summary_on}:\n${with}")
  endif()
  if(without MATCHES "probe: ")
    fail(${name} "our own text on the report's stream:\n${without}")
  endif()

  if(stdout_format STREQUAL "json")
    check_json(${name} "${stdout}")
  elseif(stdout_format STREQUAL "json_single")
    # One run and no aggregates: the run itself stands for the median.
    string(JSON run_name ERROR_VARIABLE error GET "${stdout}" benchmarks 0 name)
    if(error OR NOT run_name STREQUAL "probe")
      fail(${name} "expected the single run \"probe\" first:\n${stdout}")
    endif()
  elseif(stdout_format STREQUAL "csv")
    if(NOT stdout MATCHES "(^|\n)name,iterations,real_time,cpu_time" OR NOT stdout MATCHES "\n\"probe_median\",")
      fail(${name} "stdout is not Google Benchmark's CSV report with probe_median:\n${stdout}")
    endif()
  else()
    if(NOT stdout MATCHES "\nprobe_median +[0-9.]+ ns +[0-9.]+ ns" OR stdout MATCHES "^[ \n]*{")
      fail(${name} "stdout is not the console report with probe_median:\n${stdout}")
    endif()
  endif()

  if(NOT out_format STREQUAL "none")
    if(NOT EXISTS ${out})
      fail(${name} "no --benchmark_out file")
      continue()
    endif()
    file(READ ${out} written)
    if(out_format STREQUAL "json")
      check_json(${name} "${written}")
    elseif(NOT written MATCHES "(^|\n)name,iterations,real_time,cpu_time")
      fail(${name} "the --benchmark_out file is not CSV:\n${written}")
    endif()
  endif()
endforeach()
