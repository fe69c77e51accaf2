#!/usr/bin/env bash
# Builds the project and runs its main job (`./build.sh demo`) or every test
# (`./build.sh test`). Installs the tools it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 8)

need_packages() {
    local missing=()
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    command -v g++ >/dev/null || missing+=(g++)
    command -v clang++ >/dev/null || missing+=(clang)
    [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
    [ -d /usr/share/i18n/locales ] && command -v localedef >/dev/null || missing+=(locales)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" = 0 ] || sudo=sudo
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
    fi
    need_locales
}

# The number/text conversion tests run under German locales (decimal comma,
# Latin-1 case folding); they skip with a message when these are missing.
need_locales() {
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    local have
    have=$(locale -a 2>/dev/null || true)
    grep -qix 'de_DE.utf8' <<<"$have" || $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
        echo "warning: could not generate the de_DE.UTF-8 locale"
    grep -qix 'de_DE.iso88591' <<<"$have" || $sudo localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1 ||
        echo "warning: could not generate the de_DE.ISO-8859-1 locale"
}

# configure DIR COMPILER BUILD_TYPE [cmake args...]
configure() {
    local dir=$1 cxx=$2 type=$3
    shift 3
    local cc=gcc
    [ "$cxx" = clang++ ] && cc=clang
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" >/dev/null
}

run_tests() {
    local dir=$1
    shift
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

case "${1:-demo}" in
demo)
    need_packages
    configure build/release g++ Release
    cmake --build build/release -j "$jobs"
    # The main job: a transformation of a document in the repo.
    build/release/bin/kyr-xslt --stringparam audience "the demo" samples/hello.xsl samples/hello.xml
    ;;
test)
    need_packages
    # g++, warnings as errors.
    configure build/gcc g++ RelWithDebInfo -DKYR_WERROR=ON
    run_tests build/gcc
    # clang++ with AddressSanitizer and UndefinedBehaviorSanitizer; any report stops the test.
    configure build/san clang++ Debug -DKYR_WERROR=ON -DKYR_SANITIZE=ON -DKYR_FUZZ=ON
    export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    run_tests build/san
    # Fuzz the parser and the tree builder for 60 s each: a fresh empty corpus
    # first, the conformance cases as seeds.
    for target in xmlparse_fuzz treebuilder_fuzz; do
        rm -rf "build/san/fuzz-corpus-$target"
        mkdir -p "build/san/fuzz-corpus-$target"
        "build/san/bin/$target" -max_total_time=60 -max_len=65536 -print_final_stats=1 \
            "build/san/fuzz-corpus-$target" ../shared/conformance/xml
    done
    # Fuzz XPath for 60 s: a fresh empty corpus, the seeds beside the target.
    rm -rf build/san/fuzz-corpus-xpath_fuzz
    mkdir -p build/san/fuzz-corpus-xpath_fuzz
    build/san/bin/xpath_fuzz -max_total_time=60 -max_len=2049 -timeout=60 -print_final_stats=1 \
        build/san/fuzz-corpus-xpath_fuzz fuzz/xpath-seeds
    # Stylesheets for 60 s: a fresh empty corpus, the seeds beside the target.
    rm -rf build/san/fuzz-corpus-xslt_fuzz
    mkdir -p build/san/fuzz-corpus-xslt_fuzz
    build/san/bin/xslt_fuzz -max_total_time=60 -max_len=16384 -timeout=10 -print_final_stats=1 \
        build/san/fuzz-corpus-xslt_fuzz fuzz/xslt-seeds
    ;;
*)
    echo "usage: $0 [demo|test]" >&2
    exit 2
    ;;
esac
