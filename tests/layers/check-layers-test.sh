#!/usr/bin/env bash
# scripts/check-layers.sh against a tiny tree of the same shape: the tree as written passes; each row of
# the table plants one include in a fresh copy and expects the check to pass or to fail saying why.
#
#   check-layers-test.sh CHECK_SCRIPT
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One header per folder, each including the one below it, the Qt sub-folders with a Qt header.
base="$work/base"
put() {
  mkdir -p "$(dirname "$base/$1")"
  printf '%s\n' "${@:2}" >"$base/$1"
}
put src/core/Core.h '#pragma once' '#include <string>'
put src/store/Store.h '#include "core/Core.h"'
put src/identity/Identity.h '#include "store/Store.h"' '#include <openssl/evp.h>'
put src/sts/Sts.h '#include "identity/Identity.h"'
put src/kmc/Kmc.h '#include "sts/Sts.h"'
put src/link/Link.h '#include "kmc/Kmc.h"'
put src/link/qt/Port.h '#include <QObject>' '#include "link/Link.h"'
put src/ui/Ui.h '#include "link/Link.h"'
put src/ui/window/Window.h '#include <QWidget>' '#include "ui/Ui.h"' '#include "link/qt/Port.h"'
put src/control/Control.h '#include "ui/Ui.h"'
put src/control/qt/Server.h '#include <QString>' '#include "control/Control.h"' '#include "ui/window/Window.h"'
put app/main.cpp '#include <QApplication>' '#include "control/qt/Server.h"'

# expect | file the line is added to | the line | what the failure says
cases=(
  'pass|src/store/Store.h||'
  'fail|src/store/Store.h|#include "ui/Ui.h"|src/store/ includes "ui/Ui.h" from src/ui/, a layer above it'
  'fail|src/core/Core.h|#include "control/Control.h"|a layer above it'
  'fail|src/ui/window/Window.h|#include "control/Control.h"|src/ui/ includes "control/Control.h"'
  'fail|src/link/qt/Port.h|#include "ui/Ui.h"|a layer above it'
  'fail|src/kmc/Kmc.h|#include <QObject>|Qt header <QObject> in the Qt-free src/kmc/'
  'fail|src/ui/Ui.h|  #  include <QtCore/QString>|Qt header <QtCore/QString> in the Qt-free src/ui/'
  'fail|src/control/Control.h|#include <qtimer.h>|Qt header <qtimer.h> in the Qt-free src/control/'
  'fail|src/link/Link.h|#include "link/qt/Port.h"|the Qt-free src/link/ includes "link/qt/Port.h"'
  'fail|src/control/Control.h|#include "ui/window/Window.h"|from src/ui/window/, which uses Qt'
  'fail|src/sts/Sts.h|#include <openssl/des.h>|OpenSSL header <openssl/des.h> outside src/identity/'
  'fail|app/main.cpp|#include <openssl/evp.h>|OpenSSL header outside src/identity/'
  'fail|src/control/Control.h|#include "support/TestModule.h"|is not a header of a layer'
  'fail|src/kmc/Kmc.h|#include "Local.h"|is not a header of a layer'
  'fail|src/tools/Tool.h|#include "core/Core.h"|src/tools/ is no layer'
  'pass|src/control/qt/Server.h|#include "store/Store.h"|'
  'pass|src/ui/window/Window.h|#include <QtWidgets/QLabel>|'
  'pass|app/main.cpp|#include "support/TestModule.h"|'
  'pass|src/kmc/Kmc.h|// #include <QObject> in a comment is no include|'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r expect file line says <<<"$row"
  tree="$work/case"
  rm -rf "$tree"
  cp -r "$base" "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  [[ -n "$line" ]] && printf '%s\n' "$line" >>"$tree/$file"
  status=0
  output="$("$check" "$tree" 2>&1)" || status=$?
  if [[ "$expect" == pass && $status -ne 0 ]]; then
    echo "FAILED: $file + '$line' should pass, the check said:"$'\n'"$output"
    failures=$((failures + 1))
  elif [[ "$expect" == fail && ($status -eq 0 || "$output" != *"$file:"*"$says"*) ]]; then
    echo "FAILED: $file + '$line' should fail with '$file:...$says' (exit $status):"$'\n'"$output"
    failures=$((failures + 1))
  else
    echo "ok: $expect  $file + '$line'"
  fi
done
((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
