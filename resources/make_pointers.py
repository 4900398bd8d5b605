#!/usr/bin/env python3
"""Draws the program's pointer pictures: HAND-M.CUR (the hand over buttons) and drag.ico (the
pointer while an entry of the list is dragged). Run it here to write both files again."""
import struct

# "#" outline, "o" fill, anything else transparent. The hot spot of the hand is the fingertip.
HAND = """
     ##
    #oo#
    #oo#
    #oo#
    #oo#
    #oo###
    #oo#oo###
    #oo#oo#oo##
 ## #oo#oo#oo#o#
#oo##oooooooo#o#
#ooo#oooooooooo#
 #oo#oooooooooo#
  #ooooooooooooo#
  #ooooooooooooo#
   #oooooooooooo#
   #ooooooooooo#
    #oooooooooo#
    #oooooooooo#
     #oooooooo#
     #oooooooo#
     ##########
"""
HAND_HOT_SPOT = (5, 0)

# Two arrows, up and down: the entry moves along the list.
DRAG = """
               ##
              #oo#
             #oooo#
            #oooooo#
           #oooooooo#
          #oooooooooo#
         ######oo######
              #oo#
              #oo#
              #oo#
              #oo#
              #oo#
              #oo#
              #oo#
         ######oo######
          #oooooooooo#
           #oooooooo#
            #oooooo#
             #oooo#
              #oo#
               ##
"""

SIZE = 32


def pixels(art):
    rows = art.strip("\n").split("\n")
    colour = {"#": (0, 0, 0, 255), "o": (255, 255, 255, 255)}
    return [[colour.get(rows[y][x] if y < len(rows) and x < len(rows[y]) else " ", (0, 0, 0, 0))
             for x in range(SIZE)] for y in range(SIZE)]


def image(art):
    grid = pixels(art)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(grid) for (r, g, b, a) in row)
    mask = b""
    for row in reversed(grid):
        bits = 0
        for x, (_, _, _, alpha) in enumerate(row):
            if alpha == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    return header + colours + mask


def write(path, art, resource_type, hot_spot):
    data = image(art)
    directory = struct.pack("<HHH", 0, resource_type, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hot_spot[0], hot_spot[1], len(data), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + entry + data)


write("HAND-M.CUR", HAND, 2, HAND_HOT_SPOT)
write("drag.ico", DRAG, 1, (1, 32))  # an icon entry's planes and bit count
