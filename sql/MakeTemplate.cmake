# cmake -DSQLITE3=<sqlite3 tool> -DSQL=<ddl file> -DOUT=<template> -P MakeTemplate.cmake
# Builds a template database from its DDL. The file is made under a temporary
# name and renamed at the end, so a failed DDL never leaves a half template.
file(REMOVE "${OUT}.tmp")
execute_process(
  COMMAND "${SQLITE3}" -bail "${OUT}.tmp"
  INPUT_FILE "${SQL}"
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "Template ${OUT} from ${SQL} failed: ${err}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
