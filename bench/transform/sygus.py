"""SyGuS-IF programming-by-example string tasks for bench/transform/run.sh.

  sygus.py tasks DIR OUT     one JSON line per task of DIR/*.sl with string arguments and a string
                             result: {"name", "examples": [{"inputs": [...], "output": ...}]}
  sygus.py peer DIR OUT      the same tasks as SyGuS 2 files for cvc5 (SyGuS 1 grammars get
                             their non-terminals declared, old operator names renamed)
  sygus.py generate DIR      writes the small shipped set of tasks (SyGuS 2) into DIR
"""
import json, os, random, re, sys


def tokens(text):
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif c == ';':
            while i < n and text[i] != '\n':
                i += 1
        elif c in '()':
            yield c
            i += 1
        elif c == '"':
            j, out = i + 1, []
            while j < n:
                if text[j] == '"':
                    if j + 1 < n and text[j + 1] == '"':
                        out.append('"'); j += 2; continue
                    break
                out.append(text[j]); j += 1
            yield ('str', ''.join(out))
            i = j + 1
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] not in '()":;':
                j += 1
            yield text[i:j]
            i = j


def parse(text):
    stack, top = [], []
    for t in tokens(text):
        if t == '(':
            stack.append(top); top = []
        elif t == ')':
            done, top = top, stack.pop()
            top.append(done)
        else:
            top.append(t)
    return top


def render(x):
    if isinstance(x, tuple):
        return '"' + x[1].replace('"', '""') + '"'
    if isinstance(x, list):
        return '(' + ' '.join(render(y) for y in x) + ')'
    return x


RENAMES = {'int.to.str': 'str.from_int', 'str.to.int': 'str.to_int', 'str.in.re': 'str.in_re'}


def rename(x):
    if isinstance(x, list):
        return [rename(y) for y in x]
    return RENAMES.get(x, x) if isinstance(x, str) else x


def read_task(path):
    forms = parse(open(path, encoding='utf-8', errors='replace').read())
    synth = next((f for f in forms if f and f[0] == 'synth-fun'), None)
    if synth is None:
        return None, forms
    name, params, result = synth[1], synth[2], synth[3]
    if result != 'String' or any(p[1] != 'String' for p in params):
        return None, forms
    examples = []
    for f in forms:
        if not f or f[0] != 'constraint':
            continue
        c = f[1]
        if not (isinstance(c, list) and len(c) == 3 and c[0] == '='):
            return None, forms
        call, out = (c[1], c[2]) if isinstance(c[1], list) and c[1][0] == name else (c[2], c[1])
        if not (isinstance(call, list) and call[0] == name and isinstance(out, tuple)
                and all(isinstance(a, tuple) for a in call[1:])):
            return None, forms
        examples.append({'inputs': [a[1] for a in call[1:]], 'output': out[1]})
    return (examples or None), forms


def sygus2(forms):
    out = []
    for f in forms:
        f = rename(f)
        if f and f[0] == 'synth-fun' and len(f) == 5 and f[4] and all(len(r) == 3 for r in f[4]):
            f = f[:4] + [[[r[0], r[1]] for r in f[4]], f[4]]  # SyGuS 1: declare the non-terminals
        out.append(f)
    return '\n'.join(render(f) for f in out) + '\n'


def files(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith('.sl'))


def generate(folder):
    random.seed(11)
    os.makedirs(folder, exist_ok=True)
    first = ['Nancy', 'Andrew', 'Jan', 'Mariya', 'Laura', 'Michael', 'Steven', 'Robert', 'Anne', 'Margaret',
             'Jin', 'Olga', 'Tomas', 'Priya', 'Kenji', 'Amara']
    last = ['FreeHafer', 'Cencici', 'Kotas', 'Sergienko', 'Giussani', 'Suyama', 'Buchanan', 'King', 'Dodsworth',
            'Peacock', 'Park', 'Ivanova', 'Novak', 'Raman', 'Sato', 'Okafor']
    cities = ['Seoul', 'Boston', 'Lyon', 'Pune', 'Osaka', 'Lagos']
    def names():
        return [(random.choice(first), random.choice(last)) for _ in range(10)]
    def phone():
        return '%03d-%03d-%03d' % (random.randint(100, 999), random.randint(100, 999), random.randint(100, 999))
    tasks = {
        'firstname': (1, [([f + ' ' + l], f) for f, l in names()]),
        'lastname': (1, [([f + ' ' + l], l) for f, l in names()]),
        'initials': (1, [([f + ' ' + l], f[0] + '.' + l[0] + '.') for f, l in names()]),
        'reverse-name': (1, [([f + ' ' + l], l + ', ' + f) for f, l in names()]),
        'dr-name': (1, [([f + ' ' + l], 'Dr. ' + f) for f, l in names()]),
        'name-combine': (2, [([f, l], f + ' ' + l) for f, l in names()]),
        'name-combine-2': (2, [([f, l], f[0] + '. ' + l) for f, l in names()]),
        'name-combine-3': (2, [([f, l], l + ', ' + f[0] + '.') for f, l in names()]),
        'phone-middle': (1, [([p], p[4:7]) for p in (phone() for _ in range(10))]),
        'phone-dots': (1, [([p], p.replace('-', '.')) for p in (phone() for _ in range(10))]),
        'phone-paren': (1, [([p], '(' + p[:3] + ') ' + p[4:]) for p in (phone() for _ in range(10))]),
        'email-user': (1, [([f.lower() + '@' + l.lower() + '.com'], f.lower()) for f, l in names()]),
        'email-domain': (1, [([f.lower() + '@' + l.lower() + '.com'], l.lower() + '.com') for f, l in names()]),
        'city-state': (2, [([c, s], c + ', ' + s) for c, s in
                           ((random.choice(cities), random.choice(['NY', 'CA', 'TX', 'MA'])) for _ in range(10))]),
        'date-flip': (1, [(['%04d-%02d-%02d' % (y, m, d)], '%02d/%02d/%04d' % (d, m, y)) for y, m, d in
                          ((random.randint(1990, 2030), random.randint(1, 12), random.randint(1, 28)) for _ in range(10))]),
        'path-file': (1, [(['/home/%s/%s.txt' % (f.lower(), l.lower())], l.lower() + '.txt') for f, l in names()]),
    }
    for name, (arity, rows) in tasks.items():
        params = ' '.join('(col%d String)' % i for i in range(arity))
        consts = sorted({c for _, out in rows for c in re.findall(r'[^A-Za-z0-9]+', out)} | {' '})
        consts = ' '.join(render(('str', c)) for c in consts)
        args = ' '.join('col%d' % i for i in range(arity))
        lines = ['(set-logic SLIA)',
                 '(synth-fun f (%s) String' % params,
                 '  ((ntString String) (ntInt Int) (ntBool Bool))',
                 '  ((ntString String (%s %s (str.++ ntString ntString) (str.replace ntString ntString ntString)' % (args, consts),
                 '     (str.at ntString ntInt) (str.from_int ntInt) (ite ntBool ntString ntString)',
                 '     (str.substr ntString ntInt ntInt)))',
                 '   (ntInt Int (0 1 2 3 4 5 (+ ntInt ntInt) (- ntInt ntInt) (str.len ntString) (str.to_int ntString)',
                 '     (str.indexof ntString ntString ntInt)))',
                 '   (ntBool Bool (true false (= ntInt ntInt) (str.prefixof ntString ntString)',
                 '     (str.suffixof ntString ntString) (str.contains ntString ntString)))))']
        for cells, out in rows:
            lines.append('(constraint (= (f %s) %s))' % (' '.join(render(('str', c)) for c in cells), render(('str', out))))
        lines.append('(check-synth)')
        open(os.path.join(folder, name + '.sl'), 'w').write('\n'.join(lines) + '\n')


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == 'generate':
        return generate(folder)
    out = sys.argv[3]
    if mode == 'peer':
        os.makedirs(out, exist_ok=True)
    with open(out, 'w') if mode == 'tasks' else open(os.devnull, 'w') as lines:
        for path in files(folder):
            examples, forms = read_task(path)
            if examples is None:
                continue
            name = os.path.basename(path)[:-3]
            if mode == 'tasks':
                lines.write(json.dumps({'name': name, 'examples': examples}, ensure_ascii=False) + '\n')
            else:
                open(os.path.join(out, name + '.sl'), 'w').write(sygus2(forms))


main()
