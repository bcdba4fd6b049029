;; STRINGS: case conversion and the string comparisons on a text of about
;; 2,000 characters, copying and destructive, with and without bounds.
(defvar *text* "wizards-PALE, Fox A bold brown LAKE pale lake DOG seven, fox, MOONLIGHT, lake fox LAKE near-wizards-
Quietly DOG a Jackdaws fox WIZARDS-BOLD frozen wizards, near-brown near quick pale-seven the over-Qu
ick jumps-hex-BROWN-Frozen bold bold-DOG Jumps the, Over jumps under a jackdaws, Hex-fox-QUICK JACKD
AWS UNDER LAKE quietly lazy Pale Under fox-near JUMPS while A, QUIETLY, the pale A quietly, frozen P
ale dog lazy the Near, quietly QUIETLY dog lazy, the PALE hex near-Pale-jackdaws OVER THE-PALE, near
 jumps THE a bold LAZY seven, Wizards-JUMPS jackdaws, bold, jumps, A-over OVER, fox moonlight, near 
FROZEN WHILE a brown, a while, near a frozen JACKDAWS hex Moonlight lazy jumps Jumps Jackdaws hex mo
onlight bold-wizards WIZARDS The-jackdaws-wizards a dog Brown Over bold HEX, lake Brown bold the bro
wn Brown JACKDAWS, bold UNDER, dog WHILE seven, Lazy, MOONLIGHT the THE, frozen, Near-fox-moonlight-
A Dog hex JUMPS BOLD moonlight, moonlight, dog JACKDAWS JACKDAWS wizards, Wizards Lazy Wizards-while
 dog Brown Jumps HEX Pale, a moonlight, hex-Jumps, PALE, pale, jumps, lake moonlight BROWN Pale hex,
 quick, Moonlight the a moonlight-while dog dog-near near quick brown while under NEAR MOONLIGHT moo
nlight, seven-fox, Lazy NEAR-brown-While brown A jumps, while dog-HEX near-seven-Quietly WIZARDS HEX
 the While-hex, Brown-while FOX pale while lazy-the-frozen quick-jackdaws pale-quick, JUMPS-Wizards 
Pale seven-FOX Brown-Frozen jackdaws, Lazy wizards Dog, lazy-hex, Lazy quick, QUIETLY, a Brown Hex-b
old JUMPS-lake hex, jackdaws Fox a pale-brown the lake jumps, pale FOX, LAKE dog the-while near, DOG
-Pale lazy-Brown-Quietly wizards Moonlight seven, Brown seven dog SEVEN, near near UNDER-Quick, jump
s Over fox WIZARDS, JACKDAWS-quietly-OVER WHILE-fox Hex BOLD-Lazy-Lazy-the pale HEX Quick Under wiza
rds, Quick While, pale the near-hex-NEAR-OVER jumps wizards, brown-Over PALE, Frozen-fox UNDER bold-
Over-jackdaws frozen Seven, While lazy Dog LAKE Hex a pale FOX jackdaws Seven lazy, lazy a-Under fox")

(defun string-round (s)
  (let* ((u (string-upcase s))
         (d (string-downcase s))
         (c (string-capitalize s)))
    (nstring-downcase u :start 1900)
    (nstring-capitalize d :start 1000 :end 1200)
    (+ (if (string-equal u d) 1 0)
       (string/= u (string-upcase s))
       (or (string-lessp d c) 0)
       (or (string-not-equal s c :start1 500 :start2 500) 0)
       (if (string= c c) 1 0)
       (or (string< s *text* :end1 1800) 0)
       (or (string-not-lessp d s :start1 1 :start2 1) 0)
       (or (string-not-greaterp c u :start1 1900 :start2 1900) 0))))

(defun run-strings (n)
  (do ((i 0 (+ i 1))
       (sum 0 (+ sum (string-round *text*))))
      ((= i n) sum)))

(print (run-strings 50000))
