#!/usr/bin/env python3
"""The table of one bench/play/run: per player and for the game.

Reads, from the kept folder, summary.json (scripts/play's summary: the host's
frame times over the whole run, CPU time and peak RSS at exit, the ICE path),
samples.tsv (what bench/play/run read from /proc every few seconds) and
owner.perf (perf samples of the owner's main thread, when perf ran).

Usage: table.py KEEP_DIR PLAYERS
"""
import csv
import json
import os
import statistics
import subprocess
import sys

# After the first minute of the game, memory should stay flat.
WARM_UP_S = 60
# How bench/play/run samples the owner's main thread.
PERF_HZ = 499
PERF_SECONDS = 20
# The fake sound card of the players' library keeps all it plays: 48,000
# 16-bit samples a second, and the time of each 20 ms period.
SPEAKER_BYTES_PER_S = 48000 * 2 + 50 * 8


def read_samples(path):
	rows = []
	with open(path) as f:
		for row in csv.DictReader(f, delimiter='\t'):
			rows.append(row)
	return rows


def first_game(rows, player):
	"""The player's samples during the first game screen."""
	mine = [r for r in rows if r['player'] == str(player)]
	start = next((i for i, r in enumerate(mine) if r['scene'] == 'GameScreen'), None)
	if start is None:
		return []
	end = start
	while end < len(mine) and mine[end]['scene'] == 'GameScreen':
		end += 1
	return mine[start:end]


def number(value):
	try:
		return float(value)
	except ValueError:
		return None


def at_or_after(game, t):
	return next((r for r in game if float(r['t_s']) >= t), game[-1])


def perf_share(perf_data):
	"""Main-thread samples by the innermost frame that is the library's, the
	stand-in's or the host's own (libc, libstdc++ and the kernel count for
	their caller)."""
	if not os.path.exists(perf_data):
		return None
	out = subprocess.run(['perf', 'script', '-i', perf_data, '-F', 'tid,ip,sym,dso'],
			capture_output=True, text=True).stdout
	counts = {'library': 0, 'stand-in': 0, 'host': 0, 'other': 0}
	inside = 0
	stack = None

	def kind(dso):
		if 'libquornvale' in dso:
			return 'library'
		if 'libgodot-standin' in dso:
			return 'stand-in'
		if dso.endswith('godot-headless)') or dso.endswith('godot-headless'):
			return 'host'
		return None

	def flush():
		nonlocal inside
		if not stack:
			return
		kinds = [k for k in (kind(d) for d in stack) if k]
		counts[kinds[0] if kinds else 'other'] += 1
		inside += 'library' in kinds

	for line in out.splitlines():
		if not line.strip():
			flush()
			stack = None
		elif not line.startswith('\t'):
			flush()
			stack = []
		elif stack is not None:
			stack.append(line.rsplit('(', 1)[-1])
	flush()
	total = sum(counts.values())
	if total == 0:
		return None
	return {k: v / total for k, v in counts.items()}, inside / total, total, counts['library']


def main():
	keep, players = sys.argv[1], int(sys.argv[2])
	summary = json.load(open(os.path.join(keep, 'summary.json')))
	rows = read_samples(os.path.join(keep, 'samples.tsv'))
	share = perf_share(os.path.join(keep, 'owner.perf'))
	relayed = any(p['ice_path'] == 'relayed' for p in summary['per_player'])

	print(f'{players} players, first game {summary["game_seconds"][0]} s, '
		f'ICE {"relayed" if relayed else "direct"}')
	print()
	print('player | frame p50 ms | frame p99 ms | CPU s (run) | CPU % of a core (game) | peak RSS MB | '
		'RSS at 1 min MB | RSS at end MB | RSS growth after 1 min MB/min | the same less the fake speaker\'s recording MB/min | '
		'enemies held (median, min-max)')
	print('---|---|---|---|---|---|---|---|---|---|---')
	windows = []
	for p in summary['per_player']:
		n = p['player']
		game = first_game(rows, n)
		if not game:
			print(f'{n} | no game samples')
			continue
		t0 = float(game[0]['t_s'])
		warm = at_or_after(game, t0 + WARM_UP_S)
		end = game[-1]
		if warm is end:
			# A game shorter than a minute: its whole length.
			warm = game[0]
		t_warm, t_end = float(warm['t_s']), float(end['t_s'])
		minutes = max((t_end - t_warm) / 60, 1e-9)
		cpu_rate = (float(end['cpu_s']) - float(warm['cpu_s'])) / max(t_end - t_warm, 1e-9) * 100
		held = [number(r['enemies']) for r in game if float(r['t_s']) >= t0 + 30 and number(r['enemies']) is not None]
		peak = max(number(r['hwm_kb']) or 0 for r in rows if r['player'] == str(n))
		peak = max(peak, p.get('peak_rss_kb') or 0)
		print(f'{n} | {p["frame_ms"]["median"]:.3f} | {p["frame_ms"]["p99"]:.3f} | {p["cpu_s"]:.1f} | '
			f'{cpu_rate:.1f} | {peak / 1024:.1f} | {float(warm["rss_kb"]) / 1024:.1f} | '
			f'{float(end["rss_kb"]) / 1024:.1f} | '
			f'{(float(end["rss_kb"]) - float(warm["rss_kb"])) / 1024 / minutes:+.3f} | '
			f'{((float(end["rss_kb"]) - float(warm["rss_kb"])) * 1024 - SPEAKER_BYTES_PER_S * (t_end - t_warm)) / 2**20 / minutes:+.3f} | '
			+ (f'{statistics.median(held):.0f} ({min(held):.0f}-{max(held):.0f})' if held else '-'))
		windows.append((warm, end))
	print()
	if windows:
		warm, end = windows[0]
		seconds = float(end['t_s']) - float(warm['t_s'])
		sent = number(end['net_tx_bytes']) - number(warm['net_tx_bytes'])
		hops = 2 if relayed else 1
		print(f'bytes sent per second per player (all message types together; the network namespace\'s '
			f'counters over {seconds:.0f} s of the game after its first minute, / {hops} hop(s), / {players}): '
			f'{sent / hops / players / seconds:,.0f} B/s')
	if share is not None:
		fractions, inside, total, library_samples = share
		owner = summary['per_player'][0]
		p = owner['frame_ms']
		last = owner['screens'][-1]
		fps = p['frames'] / (last['at_s'] + last['seconds'])
		print()
		print(f'owner main thread, {total} perf samples over 20 s: '
			+ ', '.join(f'{k} {v * 100:.1f} %' for k, v in fractions.items())
			+ f'; with a library frame on the stack {inside * 100:.1f} %')
		print(f'library share of the owner\'s frame (library {fractions["library"] * 100:.1f} % of samples): '
			f'p50 ~{p["median"] * fractions["library"]:.3f} ms, p99 ~{p["p99"] * fractions["library"]:.3f} ms '
			f'(inside library callbacks: p50 ~{p["median"] * inside:.3f} ms, p99 ~{p["p99"] * inside:.3f} ms); '
			f'mean library CPU per frame {library_samples / PERF_HZ / (PERF_SECONDS * fps) * 1000:.3f} ms '
			f'at {fps:.0f} frames/s')


if __name__ == '__main__':
	main()
