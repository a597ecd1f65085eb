# Two entry points: `make test` (sanitized debug build, all tests) and `make demo` (release build, sample run).
DEBUG_DIR   ?= build/debug
TSAN_DIR    ?= build/tsan
RELEASE_DIR ?= build/release
JOBS        ?= $(shell nproc)
PACKAGES    := cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev gdal-bin view3dscene \
               gzip unzip zip p7zip-full freeglut3-dev libglu1-mesa-dev libimgui-dev xvfb xdotool xclip clang-format

.PHONY: test demo deps build-debug build-release format-check floor-check tsan clean

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; fi; \
	fi

build-debug: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOINTSUITE_SANITIZE=ON -DPOINTSUITE_WERROR=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# every C++ file as .clang-format lays it out, no line over 120 columns
format-check: deps
	./scripts/check_format.sh

# every product file includes only from its own floor and the floors below it, no folders round a circle
floor-check:
	./scripts/check_floors.sh

test: format-check floor-check build-debug
	cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer build of the tests that run threads; run it before landing changes to threaded code
tsan: deps
	./scripts/tsan.sh $(TSAN_DIR)

# the release build of only what scripts/demo.sh runs (specktrim and the sample generator), then the demo;
# `make build-release` builds everything: the other programs, the tests and the benchmarks as well
demo: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target specktrim sample_summary
	./scripts/demo.sh $(RELEASE_DIR)

clean:
	rm -rf build
