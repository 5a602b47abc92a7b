"""Checks of report.py's own logic. Run with
/usr/bin/python3 -m unittest discover -s benchmarks/host -p 'test_*.py'
(needs python3-matplotlib, which scripts/bench.sh installs)."""

import os
import tempfile
import unittest

import report


class EngineLevels(unittest.TestCase):
    def test_levels_cover_the_ir_as_the_engine_cuts_it(self):
        for length in (1, 64, 65, 19031, 1148849, 2880000, 16384):
            levels = report.engine_levels(length)
            start = report.DIRECT_TAPS
            for i, (size, partitions) in enumerate(levels):
                # The first level starts one partition in, a later one at least two.
                self.assertTrue(start >= (1 if i == 0 else 2) * size, (length, levels))
                self.assertLessEqual(size, report.LARGEST_PARTITION)
                start += size * partitions
            self.assertGreaterEqual(start, length)
            self.assertTrue(not levels or start - levels[-1][0] < length, (length, levels))


class Splicing(unittest.TestCase):
    def test_sections_not_measured_keep_their_text_goals_and_conditions(self):
        old = ("# Benchmarks\n\n## Conditions\n\n| Section | Run | Load average at the start | at the end | Figures |\n"
               "|---|---|---|---|---|\n| Load, back to back | then | 1 | 2 | old runs |\n\n## Goals\n\n"
               "- Average load at 48 kHz, block 128, every program ≤ 3 %: **met** (old).\n"
               "- Saving a 60-s custom response ≤ 50 ms: **met** (old).\n\n"
               "## Vorlo against the peers, 48 kHz stereo\n\nold peers table\n\n## State calls\n\nold state table\n")
        with tempfile.TemporaryDirectory() as folder:
            markdown = os.path.join(folder, "benchmarks.md")
            with open(markdown, "w") as f:
                f.write(old)
            with open(os.path.join(folder, "state.csv"), "w") as f:
                f.write("seconds,call,best_ms,median_ms,fresh_ms,peak_extra_mb,state_mb\n"
                        "60.0,save,20,30,70,60,30\n60.0,restore,90,100,140,120,30\n")
            with open(os.path.join(folder, "state.conditions"), "w") as f:
                f.write("best of 5|now, full run|3|4\n")
            report.main([f"--results={folder}", f"--markdown={markdown}",
                              f"--png={os.path.join(folder, 'plot.png')}"])
            new = open(markdown).read()
        self.assertIn("old peers table", new)
        self.assertIn("| Load, back to back | then | 1 | 2 | old runs |", new)
        self.assertIn("- Average load at 48 kHz, block 128, every program ≤ 3 %: **met** (old).", new)
        self.assertNotIn("old state table", new)
        self.assertNotIn("- Saving a 60-s custom response ≤ 50 ms: **met** (old).", new)
        self.assertIn("Saving a 60-s custom response ≤ 50 ms (the component's `getState`): **met** with the "
                      "heap warm (median 30.0 ms); **not met** with fresh memory (median 70.0 ms).", new)
        self.assertIn("| State calls | now, full run | 3 | 4 | best of 5 |", new)


if __name__ == "__main__":
    unittest.main()
