"""Statistics of a list of readings by Python's own statistics module, for
the station's statistics to be checked against.

Input file: a first line "factor L U" (a limit "-" when it is not set),
then one reading per line. Output file: one "name value" line per figure
and one "class value count" line per histogram class.
"""
import statistics
import sys
from collections import Counter


def main(source, target):
    with open(source) as f:
        head = f.readline().split()
        values = [float(line) for line in f if line.strip()]
    factor = float(head[0])
    low = None if head[1] == "-" else float(head[1])
    high = None if head[2] == "-" else float(head[2])
    magnitudes = [abs(v) for v in values]
    lines = []
    lines.append("series_mean %r" % statistics.mean(values))
    lines.append("series_stdev %r" % statistics.stdev(values))
    lines.append("series_variance %r" % statistics.variance(values))
    lines.append("series_max %r" % max(values))
    lines.append("series_min %r" % min(values))
    mean = statistics.mean(magnitudes)
    stdev = statistics.stdev(magnitudes)
    lines.append("sample_mean %r" % mean)
    lines.append("sample_stdev %r" % stdev)
    lines.append("sample_variance %r" % statistics.variance(magnitudes))
    if low is not None and high is not None:
        lines.append("cp %r" % ((high - low) / (6 * stdev)))
        lines.append("cpk %r" % min((high - mean) / (3 * stdev), (mean - low) / (3 * stdev)))
        inside = sum(1 for v in magnitudes if low <= v <= high)
        lines.append("good_percent %r" % (100.0 * inside / len(magnitudes)))
    # Python's round() takes halves to the even neighbour, of the exact
    # binary value, as the station's rounding does.
    classes = Counter(round(v * factor) for v in magnitudes)
    for key in sorted(classes):
        lines.append("class %r %d" % (key / factor, classes[key]))
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
