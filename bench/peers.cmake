# The peers of the benchmarks, from the system's packages (scripts/deps):
# SQLite and LMDB for engine_bench, SQLite for journal_bench. Included once
# per bench program, with its name in `name`.
if(name STREQUAL "engine_bench")
  find_package(SQLite3 REQUIRED)
  find_path(LMDB_INCLUDE_DIR lmdb.h REQUIRED)
  find_library(LMDB_LIBRARY lmdb REQUIRED)
  target_include_directories(${name} PRIVATE ${LMDB_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE SQLite::SQLite3 ${LMDB_LIBRARY})
endif()
if(name STREQUAL "journal_bench")
  find_package(SQLite3 REQUIRED)
  target_link_libraries(${name} PRIVATE SQLite::SQLite3)
endif()
