#!/usr/bin/env bash
# The bash completion of tars45-cli: what it offers for typed lines, and that it offers
# every command and option that `tars45-cli --help` lists.
#   test_completion.sh COMPLETION-FILE TARS45-CLI
set -uo pipefail
source "$1" || exit 1
cli=$(realpath "$2")
failures=0

# The offers for the line, the cursor at its end (a trailing space starts a new word), one
# per line, sorted.
offers() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tars45_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() { # LINE EXPECTED-WORDS...
    local line=$1
    shift
    local got want
    got=$(offers "$line" | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offers [$got], expected [$want]"
        failures=$((failures + 1))
    fi
}

expect_includes() { # LINE WORD...
    local line=$1 w all
    shift
    all=$(offers "$line")
    for w in "$@"; do
        if ! grep -qxF -- "$w" <<<"$all"; then
            echo "FAIL: '$line' does not offer '$w' (offers: $(tr '\n' ' ' <<<"$all"))"
            failures=$((failures + 1))
        fi
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch conf.bin 210509.BIN
mkdir archive

expect "tars45-cli " identify config clock archive value register programs flash scan collect db journal report
expect "tars45-cli ar" archive
expect "tars45-cli archive " start stop download export info chart markers setpoints check print csv
expect "tars45-cli archive markers a.BIN --s" --stats --setpoints
expect "tars45-cli scan --al" --all-speeds
# Option values are not taken for the command.
expect "tars45-cli --port /tmp/x --baud 9600 config " read write diff dump
expect "tars45-cli collect --r" --report --roster
expect "tars45-cli collect --c" --config
expect "tars45-cli db " import
expect "tars45-cli report --a" --address --archive
expect "tars45-cli report --archive " 210509.BIN archive conf.bin
expect "tars45-cli archive download --m" --mode
expect "tars45-cli archive download --mode " full continue interval
expect "tars45-cli archive download --dir " archive
expect "tars45-cli --baud 1" 19200 115200
expect_includes "tars45-cli scan --baud " all 2400 115200
expect "tars45-cli scan --ad" --addresses
expect "tars45-cli config dump " 210509.BIN archive conf.bin
expect "tars45-cli archive chart 210509.BIN --s" --seconds --setpoints --size
expect "tars45-cli --timeout " 
TARS45_PORTS=/tmp/sim-a:/tmp/sim-b expect_includes "tars45-cli --port " /tmp/sim-a /tmp/sim-b
TARS45_PORTS=/tmp/sim-a:/tmp/sim-b expect "tars45-cli --port /tmp/sim-" /tmp/sim-a /tmp/sim-b
# The machine's ports, whichever exist here.
for port in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [[ -e $port ]] && expect_includes "tars45-cli --port " "$port"
done

# Every command and sub-command of the usage text is offered after its command ...
help=$("$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
# A sub-command follows its command after one space; a description after several.
pattern='^  ([a-z]+)( ([a-z|]+)( |$))?'
while IFS= read -r line; do
    [[ $line =~ $pattern ]] || continue
    expect_includes "tars45-cli " "${BASH_REMATCH[1]}"
    for s in ${BASH_REMATCH[3]//|/ }; do
        expect_includes "tars45-cli ${BASH_REMATCH[1]} " "$s"
    done
done < <(sed -n '/^Commands:/,/^$/p' <<<"$help")
# ... and every common option.
options=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^  --[a-z-]+' | tr -d ' ')
[[ -n $options ]] || { echo "FAIL: no options in the usage text"; failures=$((failures + 1)); }
expect_includes "tars45-cli identify -" $options

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "completion: all cases pass"
