# make run    builds the optimised interpreter build/vorle and starts it
# make test   builds everything and runs every test
# make stress runs the Lisp-level cases on a GC-stress build under ASan and UBSan,
#             with every freed node poisoned (all but the deep-recursion cases, which
#             need the full stack sizes that the stress build does not have, and the
#             big-heap cases, whose millions of nodes a collection at every
#             allocation cannot get through), and a fixed slice of the
#             random-program campaign against the release build
# make assert builds with the internal consistency checks kept (asserts on the
#             order of guards and frames, the fixnum range and the cheap
#             jump) and warnings as errors, and runs every test on it
# make bench  runs the benchmarks
# make fuzz   runs the random-program campaign (release against GC-stress build),
#             the libFuzzer targets and the differential run (below) for
#             FUZZ_TIME seconds each, side by side
# make differential  runs every case and the campaign for FUZZ_TIME seconds
#             with VORLE_EVAL=classic and without it, comparing the two runs
#             (the evaluators' differential run; make test runs a fixed
#             slice of it as differential/slice)
# make install / make uninstall  put the interpreter, its manual page and its
#             library under $(DESTDIR)$(PREFIX) (PREFIX defaults to /usr/local)
#             and take exactly those files away again
BUILD ?= build
STRESS_BUILD ?= build-stress
ASSERT_BUILD ?= build-assert
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_TIME ?= 300
FUZZ_JOBS ?= 4
FUZZ_SEEDS ?= 1-20
FUZZ_TARGETS = fuzz_reader fuzz_format fuzz_image
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(DESTDIR)$(PREFIX)/bin
MAN1DIR = $(DESTDIR)$(PREFIX)/share/man/man1
LIBDIR = $(DESTDIR)$(PREFIX)/share/vorle
DOCDIR = $(DESTDIR)$(PREFIX)/share/doc/vorle
LIB_FILES = $(notdir $(wildcard lib/*.lsp))

.PHONY: all build run test stress stress-build assert fuzz differential bench clean install uninstall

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

stress-build: $(STRESS_BUILD)/CMakeCache.txt
	cmake --build $(STRESS_BUILD) -j $(JOBS)

# The unit tests run under GC stress too (the differential slice, which
# compares two evaluators and not the collector, is left to the release
# build), all but those that count
# collections (MegabyteRuleRunsACollection), wait a few seconds for a key to
# take effect (CtrlCStopsALongComparisonInsideABuiltIn), or build millions of
# nodes or nesting levels, which a collection at every allocation cannot get
# through (the rest of STRESS_UNIT_EXCLUDED).
STRESS_UNIT_EXCLUDED = MegabyteRuleRunsACollection|CtrlCStopsALongComparisonInsideABuiltIn|DeepNestingSignalsInsteadOfCrashing|SortGivesUpPastAMillionElements|DeepNestingStopsAtTheStackLimit|MillionConsListAndCircularListSurvive|DeeplyNestedVectorsNeedNoNativeRecursion|FlagReportOnAStringStreamWhenNoNodeIsFree|DeepCarNestingAndVectorChainsSurvive

stress: build stress-build
	cd $(STRESS_BUILD) && VORLE_GC_STRESS=$${VORLE_GC_STRESS:-1} VORLE_GC_POISON=1 ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -j $(JOBS) -E '^case/|^differential/slice$$|$(STRESS_UNIT_EXCLUDED)'
	cd $(STRESS_BUILD) && VORLE_GC_STRESS=$${VORLE_GC_STRESS:-1} VORLE_GC_POISON=1 VORLE_CASE_TIMEOUT=600 \
	  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -R '^case/' -E '^case/(eval/deep_recursion|store/big_heap)'
	python3 tests/fuzz/campaign.py --seeds $(FUZZ_SEEDS) --jobs $(JOBS) --quiet \
	  --release $(BUILD)/vorle --stress $(STRESS_BUILD)/vorle

$(ASSERT_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASSERT_BUILD) -DCMAKE_BUILD_TYPE=Release -DVORLE_ASSERTS=ON -DVORLE_WERROR=ON

assert: $(ASSERT_BUILD)/CMakeCache.txt
	cmake --build $(ASSERT_BUILD) -j $(JOBS)
	cd $(ASSERT_BUILD) && ctest --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVORLE_FUZZ=ON

# The libFuzzer corpora grow in $(FUZZ_BUILD)/corpus-NAME, seeded from the
# checked-in seed folders; crashes land in $(FUZZ_BUILD)/artifacts.
fuzz: build stress-build $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	mkdir -p $(FUZZ_BUILD)/artifacts
	status=0; pids=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t; \
	  seeds=""; d=tests/fuzz/$${t#fuzz_}_seeds; [ -d $$d ] && seeds=$$d; \
	  ASAN_OPTIONS=detect_leaks=0 ./$(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_TIME) -timeout=20 -rss_limit_mb=4096 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- $(FUZZ_BUILD)/corpus-$$t $$seeds \
	    > $(FUZZ_BUILD)/$$t.log 2>&1 & pids="$$pids $$!"; \
	done; \
	$(DIFFERENTIAL) --time $(FUZZ_TIME) > $(FUZZ_BUILD)/differential.log 2>&1 & dpid=$$!; \
	python3 tests/fuzz/campaign.py --time $(FUZZ_TIME) --jobs $(FUZZ_JOBS) \
	  --release $(BUILD)/vorle --stress $(STRESS_BUILD)/vorle || status=1; \
	wait $$dpid || status=1; cat $(FUZZ_BUILD)/differential.log; \
	for p in $$pids; do wait $$p || status=1; done; \
	for t in $(FUZZ_TARGETS); do echo "$$t: $$(grep -E '^#[0-9]+' $(FUZZ_BUILD)/$$t.log | tail -1)"; done; \
	exit $$status

# The classic evaluator against the analysed one: every case file, then the
# random-program campaign for FUZZ_TIME seconds (tests/runner/differential).
DIFFERENTIAL = python3 tests/runner/differential/differential.py --runner $(BUILD)/tests/case_runner \
	  --vorle $(BUILD)/vorle --jobs $(FUZZ_JOBS) --findings $(BUILD)/differential-findings

differential: build
	$(DIFFERENTIAL) --time $(FUZZ_TIME)

bench: build
	bench/run.sh $(BUILD)/vorle
	bench/image.sh $(BUILD)/vorle
	$(BUILD)/tests/gc_timing

# The interpreter finds its library in ../share/vorle beside its bin folder,
# so the tree works wherever DESTDIR or a later move puts it.
install: build
	install -d $(BINDIR) $(MAN1DIR) $(LIBDIR) $(DOCDIR)
	install -m 755 $(BUILD)/vorle $(BINDIR)/vorle
	install -m 644 doc/vorle.1 $(MAN1DIR)/vorle.1
	install -m 644 doc/reference.md $(DOCDIR)/reference.md
	install -m 644 $(addprefix lib/,$(LIB_FILES)) $(LIBDIR)

# Removes the files install put in place and the library folder once it is
# empty; the shared folders (bin, man1) stay.
uninstall:
	rm -f $(BINDIR)/vorle $(MAN1DIR)/vorle.1 $(DOCDIR)/reference.md $(addprefix $(LIBDIR)/,$(LIB_FILES))
	if [ -d $(DOCDIR) ]; then rmdir $(DOCDIR) 2>/dev/null || echo "$(DOCDIR) holds other files; left in place"; fi
	if [ -d $(LIBDIR) ]; then rmdir $(LIBDIR) 2>/dev/null || echo "$(LIBDIR) holds other files; left in place"; fi

clean:
	rm -rf $(BUILD) $(STRESS_BUILD) $(ASSERT_BUILD) $(FUZZ_BUILD)
