# The two set-up commands of the README. Both install what they need first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps configure configured build programs bindings

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# A build folder is configured once (again when CMAKE_FLAGS are given): afterwards ninja runs CMake
# itself whenever a CMakeLists.txt, a cmake file or a globbed folder it read has changed.
configured: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || [ -n "$(CMAKE_FLAGS)" ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null; fi

# Only what `make run` starts; `make test` builds the rest.
programs: configured
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target programs

run: programs
	@scripts/run

test: build
	@scripts/test $(BUILD_DIR)

# Refreshes the committed TypeScript bindings from the back end's declarations.
bindings: build
	@while read -r generated committed; do cp "$$generated" "$$committed"; echo "updated $$committed"; done < $(BUILD_DIR)/bindings.list
