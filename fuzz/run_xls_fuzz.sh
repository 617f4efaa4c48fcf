#!/usr/bin/env bash
# The .xls reader's fuzz run; see run_fuzz.sh.
exec bash "$(dirname "${BASH_SOURCE[0]}")/run_fuzz.sh" xls_reader "$@"
