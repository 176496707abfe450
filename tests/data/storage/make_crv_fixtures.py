#!/usr/bin/env python3
"""Writes the expected CRV files of tests/storage/crv_test.cpp.

Independent of the C++ writer: rows and number forms are built here from the
file layout, so the test compares two separate renderings of the same rules.
Run from this folder: python3 make_crv_fixtures.py
"""


def num(value, sep):
    mantissa, exponent = ('%.6E' % value).split('E')
    e = int(exponent)
    return mantissa.replace('.', sep) + 'E' + ('+' if e >= 0 else '-') + str(abs(e))


def factor_x(unit):
    return {'KV': 1000.0, 'MV': 0.001}.get(unit.upper(), 1.0)


def factor_y(unit):
    return {'MA': 0.001, 'UA': 0.000001}.get(unit.upper(), 1.0)


def crv(title, reverse, points, xunit, yunit, sep, date='17.05.2024'):
    fx, fy = factor_x(xunit), factor_y(yunit)
    rows = ['HEADER ', '', 'TOPIC  ' + title + ' ' + ('UR' if reverse else 'UD'), 'REMARK ',
            'DATE   ' + date, 'TEMP   ', 'DEVICE TK 419', 'XVAL   V', 'YVAL   A',
            'COUNT  ' + str(len(points)), '', 'BEGIN', '']
    rows += [num(x * fx, sep) + '\t' + num(y * fy, sep) for x, y in points]
    rows += ['', 'END']
    return ''.join(r + '\r\n' for r in rows).encode('cp1252')


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


counts_r = [(0.0, 0.0), (1500.0, 12.5), (-12.5, -0.001)]
counts_d = [(2.5, 100.0), (7.25, 2500.0)]
write('crv_counts_Ur.crv', crv('Serie 7', True, counts_r, 'V', 'uA', ','))
write('crv_counts_Ud.crv', crv('Serie 7', False, counts_d, 'V', 'uA', ','))

only_r = [(100.0, 1.0), (200.0, 3.5)]
write('crv_onlyR_Ur.crv', crv('Diode \u00e4', True, only_r, 'V', 'uA', ','))
write('crv_onlyR_Ud.crv', crv('Diode \u00e4', False, [], 'V', 'uA', ','))

write('crv_emptytitle_Ur.crv', crv('', True, [(1.0, 2.0)], 'V', 'uA', ','))

many = [(i * 6.0, i * 0.37 + 0.01) for i in range(1000)]
write('crv_1000_Ur.crv', crv('Lang', True, many, 'V', 'uA', ','))

write('crv_kV_Ur.crv', crv('Einheiten', True, [(1.5, 0.0125)], 'kV', 'mA', ','))
write('crv_kV_Ud.crv', crv('Einheiten', False, [(1500.0, 0.5)], 'MV', 'A', ','))

write('crv_point_Ur.crv', crv('Punkt', True, [(1500.0, 12.5)], 'V', 'uA', '.'))
