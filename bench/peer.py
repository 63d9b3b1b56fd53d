#!/usr/bin/python3
# The same job in Python with numpy, as a user might write it: read
# inputs/MATICE.TXT beside this script, show A, B and C = A*B, write
# outputs/VYSLEDOK.TXT. The product runs over k in ascending order with
# float32 arrays (vectorised across i and j), so every element is rounded
# as the program rounds it; A @ B would hand the sum to BLAS in its order.
import os
import sys

import numpy as np


def count(token):
    # Like "%i": 0x is hexadecimal, a leading 0 octal.
    sign = -1 if token.startswith("-") else 1
    digits = token.lstrip("+-")
    if digits[:2].lower() == "0x":
        return sign * int(digits[2:], 16)
    if len(digits) > 1 and digits.startswith("0"):
        return sign * int(digits, 8)
    return sign * int(digits)


def rows(M):
    return "".join("".join("%8.2f" % v for v in row) + "\n  " for row in M)


folder = os.path.dirname(os.path.realpath(__file__))
os.makedirs(os.path.join(folder, "outputs"), exist_ok=True)
with open(os.path.join(folder, "inputs", "MATICE.TXT")) as f:
    tokens = f.read().split()
m, n = count(tokens[0]), count(tokens[1])
A = np.array(tokens[2:2 + m * n], dtype=np.float32).reshape(m, n)
at = 2 + m * n
r, s = count(tokens[at]), count(tokens[at + 1])
if n != r:
    sys.stdout.write("Matice sa nedaju nasobit!")
    sys.exit(1)
B = np.array(tokens[at + 2:at + 2 + r * s], dtype=np.float32).reshape(r, s)
C = np.zeros((m, s), dtype=np.float32)
for k in range(n):
    C += A[:, k:k + 1] * B[k:k + 1, :]

report = ("Z textoveho suboru sa nacitali 2 matice.\n\nA:" + rows(A) + "\nB:" + rows(B) +
          "\nVysledna matica C=A*B je:\n\n" +
          "".join("  " + "".join("%8.2f" % v for v in row) + "\n" for row in C))
sys.stdout.write("\nTento program nacita z textoveho suboru matice A a B\n"
                 "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n" + report)
with open(os.path.join(folder, "outputs", "VYSLEDOK.TXT"), "w") as f:
    f.write(report + "\n")
