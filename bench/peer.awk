# The same job in awk: read inputs/MATICE.TXT in the folder given as
# -v folder=..., show A, B and C = A*B, write outputs/VYSLEDOK.TXT.
# awk knows only doubles, so each element, product and sum is rounded to
# float32 by hand (to nearest, ties to even); a double holds a float32
# product or sum exactly enough for that rounding to come out as float's.
function f32(x,    a, e, scale, y, t) {
    if (x == 0)
        return 0
    a = x < 0 ? -x : x
    e = 0
    while (a >= 16777216) { a /= 2; e++ }
    while (a < 8388608) { a *= 2; e-- }
    t = int(a)
    y = a - t
    if (y > 0.5 || (y == 0.5 && t % 2 == 1))
        t++
    while (e > 0) { t *= 2; e-- }
    while (e < 0) { t /= 2; e++ }
    return x < 0 ? -t : t
}
# Like "%i": 0x is hexadecimal, a leading 0 octal.
function count(token,    sign, v, i, d, base) {
    sign = 1
    if (token ~ /^[-+]/) { if (substr(token, 1, 1) == "-") sign = -1; token = substr(token, 2) }
    base = 10
    if (tolower(substr(token, 1, 2)) == "0x") { base = 16; token = substr(token, 3) }
    else if (length(token) > 1 && substr(token, 1, 1) == "0") base = 8
    v = 0
    for (i = 1; i <= length(token); i++) {
        d = index("0123456789abcdef", tolower(substr(token, i, 1))) - 1
        v = v * base + d
    }
    return sign * v
}
function rows(M, rc, cc,    i, j, t) {
    t = ""
    for (i = 0; i < rc; i++) {
        for (j = 0; j < cc; j++)
            t = t sprintf("%8.2f", M[i, j])
        t = t "\n  "
    }
    return t
}
BEGIN {
    system("mkdir -p '" folder "/outputs'")
    input = folder "/inputs/MATICE.TXT"
    t = 0
    while ((getline line < input) > 0) {
        w = split(line, words)
        for (i = 1; i <= w; i++)
            token[t++] = words[i]
    }
    close(input)
    p = 0
    m = count(token[p++]); n = count(token[p++])
    for (i = 0; i < m; i++)
        for (j = 0; j < n; j++)
            A[i, j] = f32(token[p++] + 0)
    r = count(token[p++]); s = count(token[p++])
    if (n != r) {
        printf "Matice sa nedaju nasobit!"
        exit 1
    }
    for (i = 0; i < r; i++)
        for (j = 0; j < s; j++)
            B[i, j] = f32(token[p++] + 0)
    for (i = 0; i < m; i++)
        for (j = 0; j < s; j++) {
            sum = 0
            for (k = 0; k < n; k++)
                sum = f32(sum + f32(A[i, k] * B[k, j]))
            C[i, j] = sum
        }
    report = "Z textoveho suboru sa nacitali 2 matice.\n\nA:" rows(A, m, n) "\nB:" rows(B, r, s) \
             "\nVysledna matica C=A*B je:\n\n"
    for (i = 0; i < m; i++) {
        report = report "  "
        for (j = 0; j < s; j++)
            report = report sprintf("%8.2f", C[i, j])
        report = report "\n"
    }
    printf "\nTento program nacita z textoveho suboru matice A a B\n" \
           "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n%s", report
    output = folder "/outputs/VYSLEDOK.TXT"
    printf "%s\n", report > output
    close(output)
}
