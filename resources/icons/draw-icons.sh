#!/usr/bin/env bash
# Draws the plugin's eleven 16 x 16 icons (ImageMagick) into this folder as
# .ico files. The icons are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
draw() { # file, then ImageMagick drawing arguments
  local out=$1
  shift
  convert -size 16x16 xc:none "$@" -define icon:auto-resize=16 "$out"
}
# A safe box: a body with a dial; colour tells shared from private.
box() { # file body-colour dark-colour [extra drawing]
  local out=$1 body=$2 dark=$3
  shift 3
  draw "$out" -fill "$body" -stroke "$dark" -draw "roundrectangle 1,2 14,14 2,2" \
    -fill "#f4f4f4" -stroke "$dark" -draw "circle 7.5,8 10,8" \
    -stroke "$dark" -draw "line 7.5,8 9,6.5" "$@"
}
# A group: two boxes, one behind the other.
group() { # file body-colour dark-colour
  draw "$1" -fill "$2" -stroke "$3" -draw "roundrectangle 4,1 15,11 2,2" \
    -fill "$2" -stroke "$3" -draw "roundrectangle 0,5 11,15 2,2" \
    -fill "#f4f4f4" -stroke "$3" -draw "circle 5.5,10 7.5,10"
}
# A key: a ring and a bit.
key() { # file colour [extra drawing]
  local out=$1 colour=$2
  shift 2
  draw "$out" -fill none -stroke "$colour" -strokewidth 2 -draw "circle 4.5,5.5 7,5.5" \
    -draw "line 6.5,7.5 13,14" -draw "line 11,12 13,10" -draw "line 9,10 10.5,8.5" "$@"
}

# The session (and the help folder): a blue vault door with a keyhole.
draw 1arv.ico -fill "#2f6db5" -stroke "#163a66" -draw "roundrectangle 0,0 15,15 3,3" \
  -fill white -stroke none -draw "circle 7.5,6 9.5,6" -draw "polygon 6,7 9,7 10,12 5,12"
# Help: a blue disc with a question mark drawn in strokes.
draw help.ico -fill "#2f6db5" -stroke "#163a66" -draw "circle 7.5,7.5 15,7.5" \
  -fill none -stroke white -strokewidth 2 -draw "arc 5,3 10,8 180,45" -draw "line 8,8 7.5,10" \
  -fill white -stroke none -draw "rectangle 6.5,11.5 8.5,13.5"
# Sign out and go back: a grey door with a green arrow leaving it.
draw log.ico -fill "#b9b9b9" -stroke "#5a5a5a" -draw "rectangle 7,0 15,15" \
  -stroke "#1d8f3a" -strokewidth 2 -draw "line 1,7.5 10,7.5" \
  -fill "#1d8f3a" -stroke none -draw "polygon 0,7.5 4,3.5 4,11.5"
box sbox.ico "#e3a43a" "#7a4e0c"
box sprv.ico "#b5352f" "#5e1310" -fill "#ffd84a" -stroke "#5e1310" -strokewidth 1 -draw "rectangle 11,10 15,15"
group gbox.ico "#e3a43a" "#7a4e0c"
group gprv.ico "#b5352f" "#5e1310"
key acc.ico "#c8961e"
key sec.ico "#c8961e" -fill "#c0282d" -stroke none -draw "circle 12.5,3.5 15,3.5"
# A certificate: a page with a ribbon seal.
draw cert.ico -fill white -stroke "#555555" -draw "rectangle 1,0 12,13" \
  -stroke "#8a8a8a" -draw "line 3,3 10,3" -draw "line 3,5.5 10,5.5" \
  -fill "#c0282d" -stroke "#7a1518" -draw "circle 11,11 14,11" \
  -fill "#c0282d" -stroke none -draw "polygon 9,13 9,16 11,15 13,16 13,13"
# A payment card: a green card with a dark stripe and a chip.
draw cred.ico -fill "#2e9b62" -stroke "#145233" -draw "roundrectangle 0,3 15,13 1.5,1.5" \
  -fill "#1c1c1c" -stroke none -draw "rectangle 0,5 15,7" \
  -fill "#f0c948" -draw "rectangle 2,9 5,11"
ls -1 *.ico
