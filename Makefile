# The two set-up commands of the README. Both install what they need first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps configure build bindings

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run

test: build
	@scripts/test $(BUILD_DIR)

# Refreshes the committed TypeScript bindings from the back end's declarations.
bindings: build
	@while read -r generated committed; do cp "$$generated" "$$committed"; echo "updated $$committed"; done < $(BUILD_DIR)/bindings.list
