# Front end for the CMake build.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build check demo clean sanitize install uninstall bench fuzz deps deps-check

all: build

# What the build and the tests need; installed with apt-get when run as root
# on Debian (tools/deps.sh), otherwise named.
deps:
	@sh tools/deps.sh build

deps-check:
	@sh tools/deps.sh check

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

check: deps-check build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: deps build
	python3 tools/demo.py --binary $(BUILD)/zumoka

sanitize:
	cmake -S . -B build-asan -DZUMOKA_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Each fuzz target runs for FUZZ_SECONDS over its seeds and kept crash
# inputs; new inputs it finds stay in build-fuzz/corpus, crash inputs in
# build-fuzz/artifacts. Any crash, leak, sanitizer report or hang fails.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_recv_path fuzz_rx_forms fuzz_tx fuzz_keyfile fuzz_settings fuzz_tables fuzz_cmdline fuzz_keys fuzz_host_replies fuzz_text_stream fuzz_text_send fuzz_capture_local fuzz_rx_utf8 fuzz_naws_window fuzz_detect
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZUMOKA_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/artifacts/$$t; \
	  regress=; [ -d tests/fuzz/regressions/$$t ] && regress=tests/fuzz/regressions/$$t; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  build-fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/$$t/ \
	    build-fuzz/corpus/$$t tests/fuzz/corpus/$$t $$regress 2>build-fuzz/$$t.log \
	    || { tail -n 60 build-fuzz/$$t.log; echo "$$t: failed (input in build-fuzz/artifacts/$$t/)"; exit 1; }; \
	  grep -E '^stat::number_of_executed_units|^Done ' build-fuzz/$$t.log || true; \
	done

clean:
	rm -rf $(BUILD) build-asan

# The install prefix is compiled in (the installed data directory is searched
# for ZUMOKA.DEF and ZUMOKA.KEY), so installing configures and builds for it.
# DESTDIR stages the files elsewhere, as for packaging.
install:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target zumoka
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Removes exactly what the last install from $(BUILD) put in place (the
# manifest has no line end after its last name; it names the files without
# DESTDIR, so give the same DESTDIR as to install).
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: no $(BUILD)/install_manifest.txt (nothing was installed from $(BUILD))"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  f="$(DESTDIR)$$f"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "removed $$f"; fi; \
	  d=$$(dirname -- "$$f"); \
	  if [ "$$(basename -- "$$d")" = examples ]; then rmdir -- "$$d" 2>/dev/null || true; d=$$(dirname -- "$$d"); fi; \
	  if [ "$$(basename -- "$$d")" = zumoka ]; then rmdir -- "$$d" 2>/dev/null || true; fi; \
	done < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt

# Benchmarks beside other telnet clients and converters, in an optimised
# build of their own; the table goes to bench/results.md. Takes ~10 minutes.
BENCH_BUILD ?= build-bench
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zumoka bench_convert
	python3 bench/bench.py --binary $(BENCH_BUILD)/zumoka --convert $(BENCH_BUILD) --out bench/results.md
