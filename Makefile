# make run    builds the optimised interpreter build/vorle and starts it
# make test   builds everything and runs every test
# make stress runs the Lisp-level cases on a GC-stress build under ASan and UBSan,
#             with every freed node poisoned (all but the deep-recursion cases, which
#             need the full stack sizes that the stress build does not have, and the
#             big-heap cases, whose millions of nodes a collection at every
#             allocation cannot get through)
# make bench  runs the benchmarks
BUILD ?= build
STRESS_BUILD ?= build-stress
JOBS ?= $(shell nproc)

.PHONY: all build run test stress bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorle

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(STRESS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(STRESS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLE_GC_STRESS=ON -DVORLE_SANITIZE=ON

stress: $(STRESS_BUILD)/CMakeCache.txt
	cmake --build $(STRESS_BUILD) -j $(JOBS)
	cd $(STRESS_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -E '^case/'
	cd $(STRESS_BUILD) && VORLE_GC_STRESS=$${VORLE_GC_STRESS:-1} VORLE_GC_POISON=1 VORLE_CASE_TIMEOUT=600 \
	  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -R '^case/' -E '^case/(eval/deep_recursion|store/big_heap)'

bench: build
	bench/run.sh $(BUILD)/vorle
	bench/image.sh $(BUILD)/vorle
	$(BUILD)/tests/gc_timing

clean:
	rm -rf $(BUILD) $(STRESS_BUILD)
