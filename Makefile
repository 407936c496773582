# Front end for the CMake build.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build check demo clean sanitize install uninstall bench fuzz

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	python3 tools/demo.py --binary $(BUILD)/zumoka

sanitize:
	cmake -S . -B build-asan -DZUMOKA_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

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
	  if [ "$$(basename -- "$$d")" = zumoka ]; then rmdir -- "$$d" 2>/dev/null || true; fi; \
	done < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt
