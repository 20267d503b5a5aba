#!/usr/bin/env python3
"""Draws the demo menu pictures with ImageMagick 6 (run once; the results are committed)."""
import os
import subprocess

W, H = 360, 270
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


def convert(background, draws, out, quality=None):
    cmd = ["convert", "-size", f"{W}x{H}"] + background
    for fill, primitive in draws:
        cmd += ["-fill", fill, "-draw", primitive]
    cmd += ["-blur", "0x0.5"]
    if quality:
        cmd += ["-quality", str(quality)]
    cmd.append(os.path.join(OUT, out))
    subprocess.run(cmd, check=True)


def wood():
    return ["gradient:#8a5a32-#5b3a1e", "-attenuate", "0.2", "+noise", "Gaussian"]


def flatbreads(out, cheese):
    draws = []
    for x, y in [(95, 80), (265, 80), (95, 190), (265, 190), (180, 135)]:
        draws += [("#e2b068", f"ellipse {x},{y} 78,40 0,360"), ("#c98a43", f"ellipse {x},{y} 66,31 0,360")]
        for i, d in enumerate([-44, -22, 0, 22, 44]):
            draws.append(("#7a2e1c", f"circle {x + d},{y - 10 + (i % 2) * 6} {x + d + 6},{y - 10 + (i % 2) * 6}"))
            draws.append(("#6b2616", f"circle {x + d + 9},{y + 10} {x + d + 14},{y + 10}"))
        if cheese:
            draws.append(("#f4e3a0", f"ellipse {x},{y} 36,15 0,360"))
        draws += [("#3f8f3a", f"circle {x - 24},{y + 2} {x - 21},{y + 2}"),
                  ("#3f8f3a", f"circle {x + 31},{y - 4} {x + 34},{y - 4}")]
    convert(wood(), draws, out, 78)


def pizza(out, toppings):
    base = [("#b33a2e", "rectangle 0,0 40,270"), ("#b33a2e", "rectangle 320,0 360,270"),
            ("#cf9a52", "circle 180,135 180,20"), ("#b8322a", "circle 180,135 180,34"),
            ("#f6e6a6", "circle 150,110 150,80"), ("#f6e6a6", "circle 215,120 215,92"),
            ("#f6e6a6", "circle 170,175 170,148"), ("#f6e6a6", "circle 225,180 225,160"),
            ("#f6e6a6", "circle 125,160 125,140")]
    convert(["gradient:#f3efe6-#e5ded0"], base + toppings, out, 80)


def glass(out, bg, liquid, extra):
    cmd = ["convert", "-size", f"{W}x{H}", f"gradient:{bg}-#ffffff",
           "-fill", "#ffffffcc", "-stroke", "#9aa7b3", "-strokewidth", "3",
           "-draw", "polygon 130,50 230,50 218,235 142,235", "-stroke", "none",
           "-fill", liquid, "-draw", "polygon 136,95 224,95 216,228 144,228"]
    for fill, primitive in extra:
        cmd += ["-fill", fill, "-draw", primitive]
    cmd.append(os.path.join(OUT, out))
    subprocess.run(cmd, check=True)


os.makedirs(OUT, exist_ok=True)
flatbreads("lahm_bi_ajeen.jpg", cheese=False)
flatbreads("lahm_cheese.jpg", cheese=True)
pizza("pizza_margherita.jpg", [("#2f7d32", "ellipse 160,120 14,7 0,360"), ("#2f7d32", "ellipse 205,165 14,7 0,360"),
                               ("#2f7d32", "ellipse 200,105 12,6 0,360")])
pizza("pizza_meat.jpg", [("#8e1f1a", f"circle {x},{y} {x},{y - 15}")
                         for x, y in [(140, 105), (205, 100), (230, 150), (170, 150), (135, 185), (200, 200)]])
pizza("pizza_vegetable.jpg", [("#3c8d2f", "ellipse 150,100 16,6 0,360"), ("#3c8d2f", "ellipse 215,150 16,6 0,360"),
                              ("#222222", "circle 185,120 185,112"), ("#222222", "circle 140,170 140,162"),
                              ("#222222", "circle 230,110 230,102"), ("#e8dcc4", "ellipse 200,190 14,10 0,360"),
                              ("#e8dcc4", "ellipse 160,140 12,9 0,360")])
glass("ayran.png", "#dcebf5", "#fbfbf7", [("#cfe3cf", "circle 190,90 190,84")])
glass("lemon_mint.png", "#f4f1d9", "#d7e36a", [("#f2d53c", "circle 222,62 222,34"),
                                                ("#2e8b3a", "ellipse 160,88 18,8 0,360"),
                                                ("#2e8b3a", "ellipse 185,80 16,7 0,360")])
subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:#d6e6f7-#ffffff",
                "-fill", "#1d4fa0", "-draw", "roundrectangle 140,45 220,235 14,14",
                "-fill", "#e0262e", "-draw", "rectangle 140,118 220,140",
                "-fill", "#ffffff", "-draw", "rectangle 140,140 220,150",
                "-fill", "#b9c2cc", "-draw", "rectangle 146,38 214,48", os.path.join(OUT, "pepsi.png")], check=True)
subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:#e3f3fb-#ffffff",
                "-fill", "#bfe3f5", "-stroke", "#7fb8d6", "-strokewidth", "3",
                "-draw", "roundrectangle 150,70 210,240 16,16", "-stroke", "none",
                "-fill", "#2f86c4", "-draw", "rectangle 160,40 200,70",
                "-fill", "#ffffff", "-draw", "rectangle 150,130 210,160",
                "-fill", "#2f86c4", "-draw", "rectangle 156,140 204,150", os.path.join(OUT, "water.png")], check=True)
