# shellcheck shell=bash
# Picture checks shared by the end-to-end tests (sourced): counting pixels in screenshots, and the
# masks of the window's outline made from its background picture.

# Pixels within FUZZ of COLOUR in an image.
count_near() {
  convert "$1" -alpha off -fuzz "$3" -transparent "$2" -alpha extract \
    -format '%[fx:round((1-mean)*w*h)]' info:
}

# Pixels that differ between two images of the same size.
count_diff() {
  compare -metric AE "$1" "$2" "${3:-null:}" 2>&1 >/dev/null | sed 's/[^0-9.].*//'
}

# make_masks PICTURE DIR [SCALE]: masks made once from the picture, SCALE times its size (1 when
# not given): where the window must show (DIR/inside.png, white), and where nothing but the
# picture itself lies, i.e. outside every control of the layout (DIR/bare.png), with the picture
# as it shows there (DIR/bare-expected.png).
make_masks() {
  local picture=$1 dir=$2 scale=${3:-1} key
  local size=$((495 * scale))x$((320 * scale)) resize=$((100 * scale))%
  key=$(convert "$picture" -format '#%[hex:p{0,0}]' info:)
  convert "$picture" -alpha off -background black -extent 495x320 -sample "$resize" "$dir/picture.png"
  convert "$picture" -alpha off -fuzz 0 -transparent "$key" -alpha extract \
    -background black -extent 495x320 -sample "$resize" "$dir/inside.png"
  local controls=(
    "16,12 290,29" "16,58 290,75" "16,110 140,127" "38,246 320,263"   # labels
    "16,28 353,49" "16,74 353,95" "16,128 321,233" "40,264 299,280"   # edits, preview, bar
    "324,128 357,161" "324,184 357,217"                               # arrows
    "368,25 473,52" "368,72 473,98" "368,118 473,143" "368,163 473,188" # push buttons
    "344,216 393,265" "413,224 446,257" "449,224 482,257")            # round buttons
  local draw=() r x0 y0 x1 y1
  for r in "${controls[@]}"; do
    read -r x0 y0 x1 y1 <<<"${r//,/ }"
    draw+=(-draw "rectangle $((x0 * scale)),$((y0 * scale)) $(((x1 + 1) * scale - 1)),$(((y1 + 1) * scale - 1))")
  done
  convert "$dir/inside.png" -fill black "${draw[@]}" "$dir/bare.png"
  convert "$dir/picture.png" "$dir/bare.png" -compose multiply -composite "$dir/bare-expected.png"
  [ "$(identify -format %wx%h "$dir/inside.png")" = "$size" ]
}

# outline_mismatch CROP BACKGROUND DIR [shaded]: compares the window's rectangle cut out of a
# screenshot with the masks in DIR; prints the pixels on the wrong side of the outline and the
# background pixels not showing the picture. Diff images are left in DIR. With "shaded", the
# desktop may show darkened by a shadow the compositor draws under the window: any clearly green
# pixel is the desktop (the picture holds none).
outline_mismatch() {
  local crop=$1 background=$2 dir=$3 shaded=${4:-}
  if [ "$shaded" = shaded ]; then
    convert "$crop" -alpha off -fx '(g > r + 0.15 && g > b + 0.15) ? 0 : 1' "$dir/shown.png"
  else
    convert "$crop" -alpha off -fuzz 0 -transparent "$background" -alpha extract "$dir/shown.png"
  fi
  convert "$crop" -alpha off "$dir/bare.png" -compose multiply -composite "$dir/bare-shown.png"
  echo "$(count_diff "$dir/inside.png" "$dir/shown.png" "$dir/outline-diff.png") \
$(count_diff "$dir/bare-expected.png" "$dir/bare-shown.png" "$dir/picture-diff.png")"
}

# preview_colours IMAGE: the pixels of the preview's three colours in it: text (blue), markup (red)
# and quoted values (green).
preview_colours() {
  echo "$(count_near "$1" '#0000FF' 25%) $(count_near "$1" '#FF0000' 25%) $(count_near "$1" '#008000' 20%)"
}

# whole_button IMAGE MIN_WIDTH MIN_HEIGHT: whether the image shows a push button whole: a
# horizontal edge line at least MIN_WIDTH long over the button's lighter face and another one
# under it, MIN_HEIGHT or more lower. A button cut by the window's edge has no lower edge.
whole_button() {
  convert "$1" -alpha off -depth 8 txt:- | awk -v L="$2" -v H="$3" '
    NR == 1 { next }
    {
      split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0
      split($2, c, /[(),]/); r = c[2] + 0; g = c[3] + 0; b = c[4] + 0
      lum = (299 * r + 587 * g + 114 * b) / 1000
      # an edge is dark and not reddish (the text is maroon); a face is light but not white
      kind = (lum < 180 && b + 10 >= r) ? "e" : (lum >= 200 && lum < 254.5 && b + 4 >= r) ? "f" : ""
      if (y != row || x != last + 1 || kind != runkind || kind == "" ||
          (r - r0) ^ 2 + (g - g0) ^ 2 + (b - b0) ^ 2 > 300) {
        row = y; runkind = kind; start = x; r0 = r; g0 = g; b0 = b
      }
      last = x
      if (kind != "" && x - start + 1 >= L) long[y, kind] = 1
    }
    END {
      for (t = 0; t <= y; t++) {
        if (!long[t, "e"] || !long[t + 1, "f"]) continue
        for (u = t + H; u <= y; u++)
          if (long[u, "e"] && long[u - 1, "f"]) exit 0
      }
      exit 1
    }'
}

# new_window BEFORE AFTER OUT: what a window that opened between two screenshots shows: AFTER
# cut to the rectangle that changed, white where nothing changed. Prints the rectangle
# (WxH+X+Y); fails when nothing changed.
new_window() {
  local before=$1 after=$2 out=$3 box
  compare -fuzz 0 -metric AE "$before" "$after" -compose src -highlight-color white \
    -lowlight-color black "$out.mask.png" 2>/dev/null
  # A window changes a solid rectangle; a focus frame or a caret elsewhere, thin lines only.
  box=$(convert "$out.mask.png" -morphology Open Square:3 -format '%@' info:)
  [ -n "$box" ] && [ "${box%%x*}" != 0 ] || return 1
  convert "$after" \( "$out.mask.png" -negate \) -compose lighten -composite -crop "$box" +repage "$out"
  rm -f "$out.mask.png"
  echo "$box"
}
