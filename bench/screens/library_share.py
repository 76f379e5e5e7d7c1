#!/usr/bin/env python3
"""The library's share of a game-screen frame, by perf.

Runs game_screen_bench under `perf record --call-graph dwarf` once per side
and classifies every sample of the main thread taken inside the benchmark's
timed frames (the warm-up frames are left out) by the innermost frame that
belongs to either side:
- stand-in: code in libgodot-standin.so (the engine's own cost);
- library: the game library's code, linked into the benchmark binary (the
  bindings' inline wrappers compiled into it included);
- bench: the benchmark's own code (the remote player it plays);
frames in libc, libstdc++ and the kernel count for the caller that is one of
those. "inside library callbacks" is the share of samples with a library
frame anywhere on the stack: the library's callbacks with the engine calls
they make (move_and_slide, node lookups, casts).

Usage: library_share.py BUILD/bench/screens/game_screen_bench
"""
import re
import subprocess
import sys
import tempfile

BENCH_SYMBOLS = ('Peer::', 'BM_GameScreenFrame', 'CountingICEManager', 'bytes_of')


def classify(symbol, dso, binary_name):
	if 'libgodot-standin' in dso:
		return 'stand-in'
	if binary_name not in dso:
		return None
	if symbol in ('main', '_start') or any(name in symbol for name in BENCH_SYMBOLS):
		return 'bench'
	return 'library'


def samples(perf_data):
	script = subprocess.run(['perf', 'script', '-i', perf_data, '-F', 'tid,ip,sym,dso'],
			capture_output=True, text=True, check=True).stdout
	current = None
	for line in script.splitlines():
		if not line.strip():
			if current is not None:
				yield current
			current = None
		elif not line.startswith('\t'):
			current = (line.split()[0], [])
		else:
			match = re.match(r'\s*[0-9a-f]+\s+(.*)\s+\((.*)\)\s*$', line)
			if match and current is not None:
				current[1].append((match.group(1), match.group(2)))
	if current is not None:
		yield current


def share(perf_data, binary_name):
	all_samples = list(samples(perf_data))
	per_thread = {}
	for tid, _ in all_samples:
		per_thread[tid] = per_thread.get(tid, 0) + 1
	main_thread = max(per_thread, key=per_thread.get)
	counts = {'library': 0, 'stand-in': 0, 'bench': 0, None: 0}
	inside = 0
	total = 0
	for tid, stack in all_samples:
		symbols = [symbol for symbol, _ in stack]
		if tid != main_thread or not any('BM_GameScreenFrame' in s for s in symbols):
			continue
		if any('Peer::Peer' in s for s in symbols):
			continue
		total += 1
		kinds = [classify(symbol, dso, binary_name) for symbol, dso in stack]
		counts[next((kind for kind in kinds if kind), None)] += 1
		inside += 'library' in kinds
	return total, counts, inside


def main():
	bench = sys.argv[1]
	binary_name = bench.rsplit('/', 1)[-1]
	for owner in (1, 0):
		with tempfile.TemporaryDirectory() as folder:
			data = f'{folder}/owner{owner}.perf'
			run = subprocess.run(['perf', 'record', '-F', '500', '--call-graph', 'dwarf,16384', '-o', data,
					'--', bench, f'--benchmark_filter=owner:{owner}'], capture_output=True, text=True, check=True)
			frame = re.search(r'BM_GameScreenFrame/owner:\d+\s+(\d+) us', run.stdout)
			frame_us = float(frame.group(1)) if frame else float('nan')
			total, counts, inside = share(data, binary_name)
		print(f'owner:{owner} frame {frame_us:.0f} us, {total} samples: '
				f'library own {100 * counts["library"] / total:.1f}% ({frame_us * counts["library"] / total:.0f} us), '
				f'stand-in own {100 * counts["stand-in"] / total:.1f}%, '
				f'bench {100 * counts["bench"] / total:.1f}%, '
				f'inside library callbacks {100 * inside / total:.1f}% ({frame_us * inside / total:.0f} us)')


if __name__ == '__main__':
	main()
