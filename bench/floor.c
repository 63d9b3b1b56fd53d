/* The least a whole run can cost: the program's success path and nothing
 * else. It finds its folder, reads inputs/MATICE.TXT, multiplies in the
 * same float order, prints the same report and writes outputs/VYSLEDOK.TXT,
 * flushed to the disk with its folder's entry.
 * No menu, no key, no checks beyond what keeps it from crashing.
 * Build: cc -O2 -static -ffp-contract=off floor.c -o floor */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static float A[20][20], B[20][20], C[20][20];

static void print_rows(FILE *out, float M[20][20], int rows, int columns)
{
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < columns; j++)
            fprintf(out, "%8.2f", (double)M[i][j]);
        fputs("\n  ", out);
    }
}

static void report(FILE *out, int m, int n, int r, int s)
{
    fputs("Z textoveho suboru sa nacitali 2 matice.\n\nA:", out);
    print_rows(out, A, m, n);
    fputs("\nB:", out);
    print_rows(out, B, r, s);
    fputs("\nVysledna matica C=A*B je:\n\n", out);
    for (int i = 0; i < m; i++) {
        fputs("  ", out);
        for (int j = 0; j < s; j++)
            fprintf(out, "%8.2f", (double)C[i][j]);
        fputs("\n", out);
    }
}

int main(void)
{
    char folder[1024], path[1100];
    int m, n, r, s;

    printf("\nTento program nacita z textoveho suboru matice A a B\n"
           "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n");
    ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (length <= 0)
        return 1;
    folder[length] = '\0';
    char *last = strrchr(folder, '/');
    last[1] = '\0';

    snprintf(path, sizeof path, "%soutputs/", folder);
    int made = mkdir(path, 0777) == 0;
    snprintf(path, sizeof path, "%sinputs/MATICE.TXT", folder);
    FILE *input = fopen(path, "r");
    if (input == NULL)
        return 1;
    if (fscanf(input, "%i%i", &m, &n) != 2 || m > 20 || n > 20)
        return 1;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++)
            if (fscanf(input, "%f", &A[i][j]) != 1)
                return 1;
    if (fscanf(input, "%i%i", &r, &s) != 2 || r > 20 || s > 20 || n != r)
        return 1;
    for (int i = 0; i < r; i++)
        for (int j = 0; j < s; j++)
            if (fscanf(input, "%f", &B[i][j]) != 1)
                return 1;
    fclose(input);

    for (int i = 0; i < m; i++)
        for (int j = 0; j < s; j++) {
            float sum = 0.0f;
            for (int k = 0; k < n; k++)
                sum = sum + A[i][k] * B[k][j];
            C[i][j] = sum;
        }

    report(stdout, m, n, r, s);
    snprintf(path, sizeof path, "%soutputs/VYSLEDOK.TXT", folder);
    FILE *output = fopen(path, "w");
    if (output == NULL)
        return 1;
    report(output, m, n, r, s);
    fputs("\n", output);
    /* On the disk, as matice keeps it: the file, then the folders' entries. */
    if (fflush(output) != 0 || fsync(fileno(output)) != 0)
        return 1;
    snprintf(path, sizeof path, "%soutputs", folder);
    int outputs = open(path, O_RDONLY | O_DIRECTORY);
    if (outputs < 0 || fsync(outputs) != 0)
        return 1;
    close(outputs);
    /* A folder made by this run is an entry of the executable's folder. */
    int home = made ? open(folder, O_RDONLY | O_DIRECTORY) : -1;
    if (made && (home < 0 || fsync(home) != 0))
        return 1;
    if (made)
        close(home);
    return fclose(output) == 0 ? 0 : 1;
}
