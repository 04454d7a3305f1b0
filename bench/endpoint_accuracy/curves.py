# Curves of titrations worked from first principles (charge, mass and electron balances solved
# by bisection), with their true EPs: the measure of the endpoint recognition on shapes it was
# not tuned on. Written apart from the simulator and the analysis: nothing here calls them.
import math, random
Kw = 1e-14
S = 59.16  # mV per decade at 25 C

def bisect(f, lo, hi, n=200):
    flo = f(lo)
    for _ in range(n):
        m = 0.5 * (lo + hi)
        fm = f(m)
        if (fm < 0) == (flo < 0):
            lo, flo = m, fm
        else:
            hi = m
    return 0.5 * (lo + hi)

def acid_base(Va, acids, Cb, v, base_sample=None, titrant_acid=False):
    """acids: list of (conc, [pKa...]) in the sample; titrant strong base Cb (or strong acid)."""
    Vt = Va + v
    tit = Cb * v / Vt
    def charge(logh):
        h = 10 ** logh
        pos = h
        neg = Kw / h
        for c, pkas in acids:
            c = c * Va / Vt
            ks = [10 ** -p for p in pkas]
            # fractions
            terms = [1.0]
            prod = 1.0
            for k in ks:
                prod *= k
                terms.append(prod / h ** (len(terms)))
            # terms[j] = K1..Kj / h^j
            tot = sum(terms)
            neg += c * sum(j * t for j, t in enumerate(terms)) / tot
        if base_sample:
            pos += base_sample * Va / Vt  # Na+ from the salt
        if titrant_acid:
            neg += tit
        else:
            pos += tit
        return pos - neg
    logh = bisect(charge, -15.5, 1.5)
    return -logh

def glass(ph, e0=400.0, slope=1.0):
    return e0 - S * slope * ph

def silver(Va, Ccl, Cag, v, ksp=1.77e-10, e0=580.0):
    Vt = Va + v
    cl = Ccl * Va / Vt
    ag = Cag * v / Vt
    # [Ag][Cl] = Ksp with precipitate; ag - x = [Ag], cl - x = [Cl]
    d = ag - cl
    a = 0.5 * (d + math.sqrt(d * d + 4 * ksp))
    if ag <= 0:
        a = ksp / cl
    return e0 + S * math.log10(a)

# The share of the iron already oxidised when the titration starts: the titrant oxidises only
# the rest, so the EP lies this share before C Va / (n Ct).
FE3_TRACE = 1e-4

def redox(Va, Cfe, Ct, v, n, e_fe=680.0, e_t=1510.0, ph_factor=True):
    """Fe2+ titrated by an oxidant taking n electrons (MnO4-: 5, Ce4+: 1)."""
    fe = Cfe * Va
    t = Ct * v
    s = S
    def bal(E):
        f = 1.0 / (1.0 + 10 ** ((e_fe - E) / s))          # Fe oxidised
        g = 1.0 / (1.0 + 10 ** (n * (E - e_t) / s))       # titrant reduced
        return f * fe - n * g * t - FE3_TRACE * fe  # a trace of Fe3+ at the start
    return bisect(lambda E: bal(E), e_fe - 600, e_t + 600)

def true_eps(kind, p):
    return p['eps']

KINDS = {}
def kind(name):
    def deco(f):
        KINDS[name] = f
        return f
    return deco

@kind('strong')
def _(scale):
    Va, C, Cb = 50.0, 0.1 * scale, 0.1
    ep = C * Va / Cb
    return (lambda v: glass(acid_base(Va, [(C, [])], Cb, v)) if False else glass(strong_ph(Va, C, Cb, v)), [ep], 'falling')

def strong_ph(Va, C, Cb, v):
    Vt = Va + v
    a = C * Va / Vt; b = Cb * v / Vt
    x = a - b
    h = 0.5 * (x + math.sqrt(x * x + 4 * Kw))
    return -math.log10(h)

@kind('weak')
def _(scale):
    Va, C, Cb = 50.0, 0.1 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [4.76])], Cb, v)), [C * Va / Cb], 'falling')

@kind('weak925')
def _(scale):
    Va, C, Cb = 50.0, 0.05 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [9.25])], Cb, v)), [C * Va / Cb], 'falling')

# Weak EPs beside the one the recognition was tuned on: a stronger and a weaker acid, at other
# concentrations.
@kind('weak85')
def _(scale):
    Va, C, Cb = 50.0, 0.05 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [8.5])], Cb, v)), [C * Va / Cb], 'falling')

@kind('weak95')
def _(scale):
    Va, C, Cb = 50.0, 0.1 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [9.5])], Cb, v)), [C * Va / Cb], 'falling')

# Two weak EPs added after the saturated jump shape was built, to judge it on curves it was
# not made on: ammonia (NH4+ pKa 9.25) titrated by HCl, a rising curve, and a pKa 9.0 acid at
# 0.02 mol/l.
@kind('ammonia')
def _(scale):
    Va, C, Ca = 50.0, 0.05 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [9.25])], Ca, v, base_sample=C, titrant_acid=True)), [C * Va / Ca], 'rising')

@kind('weak90')
def _(scale):
    Va, C, Cb = 50.0, 0.02 * scale, 0.1
    return (lambda v: glass(acid_base(Va, [(C, [9.0])], Cb, v)), [C * Va / Cb], 'falling')

@kind('diprotic')
def _(scale):
    Va, C, Cb = 50.0, 0.04 * scale, 0.1
    e = C * Va / Cb
    return (lambda v: glass(acid_base(Va, [(C, [2.15, 7.2])], Cb, v)), [e, 2 * e], 'falling')

@kind('carbonate_acid')  # Na2CO3 titrated with HCl
def _(scale):
    Va, C, Ca = 50.0, 0.04 * scale, 0.1
    e = C * Va / Ca
    return (lambda v: glass(acid_base(Va, [(C, [6.35, 10.33])], Ca, v, base_sample=2 * C, titrant_acid=True)), [e, 2 * e], 'rising')

@kind('carbonic_base')  # CO2/H2CO3 + bicarbonate? use H2CO3 titrated with NaOH: EP2 only strong
def _(scale):
    Va, C, Cb = 50.0, 0.04 * scale, 0.1
    e = C * Va / Cb
    return (lambda v: glass(acid_base(Va, [(C, [6.35, 10.33])], Cb, v)), [e], 'falling')

@kind('agcl')
def _(scale):
    Va, C, Cag = 50.0, 0.02 * scale, 0.1
    return (lambda v: silver(Va, C, Cag, v), [C * Va / Cag], 'rising')

@kind('fece')
def _(scale):
    Va, C, Ct = 50.0, 0.05 * scale, 0.1
    return (lambda v: redox(Va, C, Ct, v, 1, 680, 1440), [(1 - FE3_TRACE) * C * Va / Ct], 'rising')

@kind('femno4')
def _(scale):
    Va, C, Ct = 50.0, 0.1 * scale, 0.02
    return (lambda v: redox(Va, C, Ct, v, 5, 680, 1510), [(1 - FE3_TRACE) * C * Va / (5 * Ct)], 'rising')

@kind('none_flat')
def _(scale):
    return (lambda v: 250.0, [], 'none')

@kind('none_buffer')  # acetic acid's buffer stretch alone, from 5 to 45 ml of 50
def _(scale):
    return (lambda v: 250.0 - S * math.log10((v + 5.0) / (50.0 - v)), [], 'none')

def sample_fixed(f, end, step, start=0.0):
    vs = []
    i = 0
    while True:
        v = start + i * step
        if v > end + 1e-9: break
        vs.append(round(v, 3)); i += 1
    return vs, [f(v) for v in vs]

def sample_dynamic(f, end, target=10.0, dmin=0.01, dmax=0.5, noise=0.0, rng=None):
    vs = [0.0]; es = [f(0.0) + (rng.gauss(0, noise) if noise else 0.0)]
    dose = math.sqrt(dmin * dmax); last = dose
    while vs[-1] < end:
        if len(vs) >= 3:
            s1 = abs((es[-1] - es[-2]) / (vs[-1] - vs[-2]))
            s2 = abs((es[-1] - es[-3]) / (vs[-1] - vs[-3]))
            s = max(s1, s2)
            dose = target / s if s > 0 else dmax
            dose = min(dose, 2 * last)
            dose = max(dmin, min(dmax, dose))
        v = round(vs[-1] + dose, 3)
        last = dose
        vs.append(v); es.append(f(v) + (rng.gauss(0, noise) if noise else 0.0))
    return vs, es
