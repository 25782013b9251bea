#!/usr/bin/env python3
"""Writes a ledger CSV and a bank CSV for the reconcile benchmark: about 20,000 invoices of
Korean company names over a year and the deposits that pay them within five days: one to one
(the depositor often written with a company mark), combined (two or three invoices in one
deposit), split (one invoice in two deposits), less a fee, and some left unpaid or unexpected.
Usage: gen.py LEDGER.csv BANK.csv [INVOICES]"""
import datetime
import random
import sys

ledger_path, bank_path = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
rng = random.Random(43)
first = "가나다라마바사아자차카타파하한대동서남북신영진성"
second = "빛성림우화경명정원태흥국보"
suffix = ["상사", "산업", "전자", "물산", "건설", "식품", "유통", "테크", ""]
names = sorted({rng.choice(first) + rng.choice(second) + rng.choice(suffix) for _ in range(6000)})
start = datetime.date(2024, 1, 1)


def day(offset):
    return (start + datetime.timedelta(days=offset)).isoformat()


def depositor(name):
    r = rng.random()
    return "(주)" + name if r < 0.3 else name + " 주식회사" if r < 0.4 else "㈜ " + name if r < 0.5 else name


ledger, bank = [], []
n = 0
while n < count:
    name, d = rng.choice(names), rng.randrange(360)
    shape = rng.random()
    if shape < 0.70 or count - n < 3:
        n += 1
        amount = rng.randrange(10, 5000) * 1000
        ledger.append((f"INV-{n}", day(d), amount, name))
        if rng.random() < 0.95:
            bank.append((day(d + rng.randrange(5)), amount, depositor(name)))
    elif shape < 0.80:
        parts = rng.choice([2, 3])
        total = 0
        for _ in range(parts):
            n += 1
            amount = rng.randrange(10, 2000) * 1000
            total += amount
            ledger.append((f"INV-{n}", day(d), amount, name))
        bank.append((day(d + rng.randrange(5)), total - rng.choice([0, 0, 500, 1000]), depositor(name)))
    elif shape < 0.90:
        n += 1
        amount = rng.randrange(20, 5000) * 1000
        ledger.append((f"INV-{n}", day(d), amount, name))
        cut = rng.randrange(1, amount // 1000) * 1000
        bank.append((day(d + rng.randrange(5)), cut, depositor(name)))
        bank.append((day(d + rng.randrange(5)), amount - cut, depositor(name)))
    else:
        n += 1
        amount = rng.randrange(10, 5000) * 1000
        ledger.append((f"INV-{n}", day(d), amount, name))
        bank.append((day(d + rng.randrange(5)), amount - rng.choice([300, 500, 1000]), depositor(name)))
bank.sort(key=lambda row: row[0])
with open(ledger_path, "w", encoding="utf-8") as f:
    f.write("id,date,amount,counterparty\n")
    for row in ledger:
        f.write("%s,%s,%d,%s\n" % row)
with open(bank_path, "w", encoding="utf-8") as f:
    f.write("date,deposit,depositor\n")
    for row in bank:
        f.write("%s,%d,%s\n" % row)
