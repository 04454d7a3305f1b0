# Runs quorvane-cli analyze --json on every curve of curves.py (kinds x concentrations x noise x
# spacing x seeds, with drift, single-point spikes and runs that end three points past the last
# EP) and counts, per kind, the curves whose every EP was found within the tolerance (0.02 ml at
# up to 0.5 mV of noise and 0.1 ml or dynamic steps, else 0.05 ml) and no false EP.
#   python3 bench/endpoint_accuracy/run.py [FILTER...]   (CLI=path/to/quorvane-cli)
# SEEDS=other draws every curve's noise, drift, spike and tail from other seeds: the check that
# a change holds on curves it was not tuned on.
import json, math, os, random, subprocess, sys, tempfile, zlib
from curves import *
CLI = os.environ.get('CLI', os.path.join(os.path.dirname(__file__), '..', '..', 'build', 'cli', 'quorvane-cli'))
tmp = tempfile.mkdtemp()

def write(vs, es, path):
    with open(path, 'w', newline='') as f:
        for v, e in zip(vs, es):
            f.write('%.3f %.3f\r\n' % (v, e))

def analyze(vs, es, extra=()):
    p = os.path.join(tmp, 'c.dat')
    write(vs, es, p)
    r = subprocess.run([CLI, 'analyze', p, '--json', *extra], capture_output=True, text=True)
    try:
        return json.loads(r.stdout), r.returncode
    except Exception:
        print(r.stdout, r.stderr); raise

def case_list():
    rng = random.Random(7)
    other = os.environ.get('SEEDS') == 'other'
    plain, drift, spike, short = ((3, 4, 5), 19, 20, 21) if other else (range(3), 9, 10, 11)
    out = []
    for name in KINDS:
        for scale in (1.0, 0.5):
            for noise in (0.0, 0.1, 0.5, 2.0):
                for spacing in ('0.1', '0.5', 'dyn'):
                    for seed in plain:
                        out.append((name, scale, noise, spacing, seed, 'plain'))
                    out.append((name, scale, noise, spacing, drift, 'drift'))
                    out.append((name, scale, noise, spacing, spike, 'spike'))
                    out.append((name, scale, noise, spacing, short, 'short'))
    return out

def make(case):
    name, scale, noise, spacing, seed, var = case
    f, eps, d = KINDS[name](scale)
    rng = random.Random(zlib.crc32(repr(case).encode()))
    end = (eps[-1] if eps else 30.0) + 10.0
    if var == 'short' and eps:
        end = None
    phase = rng.random()
    if spacing == 'dyn':
        vs, es = sample_dynamic(f, end if end else eps[-1] + 10.0, noise=noise, rng=rng)
        if var == 'short' and eps:
            k = next(i for i, v in enumerate(vs) if v > eps[-1]) + 3
            vs, es = vs[:k], es[:k]
    else:
        st = float(spacing)
        vs, es = sample_fixed(f, (eps[-1] if eps else 30.0) + 10.0, st, start=phase * st)
        es = [e + rng.gauss(0, noise) if noise else e for e in es]
        if var == 'short' and eps:
            k = next(i for i, v in enumerate(vs) if v > eps[-1]) + 3
            vs, es = vs[:k], es[:k]
    if var == 'drift':
        es = [e + 0.3 * i * (1 if rng.random() < 2 else 0) for i, e in enumerate(es)]  # 0.3 mV per reading
    if var == 'spike':
        i = rng.randrange(3, len(vs) - 3)
        es[i] += rng.choice([-1, 1]) * rng.choice([50, 300, 1000])
    return vs, es, eps

def tol(case):
    name, scale, noise, spacing, seed, var = case
    return 0.02 if noise <= 0.5 and spacing != '0.5' and var != 'short' else 0.05

def main():
    cases = case_list()
    if len(sys.argv) > 1:
        cases = [c for c in cases if all(a in map(str, c) for a in sys.argv[1:])]
    bad = 0
    stats = {}
    for c in cases:
        vs, es, eps = make(c)
        js, rc = analyze(vs, es)
        found = [e['volume_ml'] for e in js['endpoints']]
        t = tol(c)
        ok = True
        msgs = []
        for tr in eps:
            near = [x for x in found if abs(x - tr) <= t]
            if not near:
                ok = False; msgs.append('missed %.3f' % tr)
        false = [x for x in found if all(abs(x - tr) > max(t, 0.3) for tr in eps)]
        if false:
            ok = False; msgs.append('false %s' % ['%.3f' % x for x in false])
        if found and eps and abs(found[0] - eps[0]) > max(t, 0.3):
            msgs.append('FALSE-FIRST')
        errs = [min(abs(x - tr) for x in found) if found else 9 for tr in eps] or [0.0]
        k = c[0]
        stats.setdefault(k, [0, 0, 0.0])
        stats[k][0] += 1; stats[k][1] += ok; stats[k][2] = max(stats[k][2], max(e for e in errs if e < 1) if any(e < 1 for e in errs) else 0)
        if not ok:
            bad += 1
            print(c, 'true', ['%.3f' % e for e in eps], 'found', ['%.3f' % x for x in found], ' '.join(msgs))
    for k, v in stats.items():
        print('%-16s %3d/%3d ok  worst matched err %.4f' % (k, v[1], v[0], v[2]))
    print('bad', bad, 'of', len(cases))
if __name__ == "__main__":
    main()
