# Writes cipher/src/md4_line_rounds.inc (or the file given as argument): the unrolled compression functions of the MD4 line.
import math
out=[]
def emit(s): out.append(s)

# ---------- MD4 ----------
def md4():
    regs=['a','b','c','d']
    emit("static inline void md4Compress(uint32_t* st, const uint8_t* block) {")
    emit("    uint32_t X[16]; std::memcpy(X, block, 64);")
    emit("    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];")
    r1s=[3,7,11,19]; r2s=[3,5,9,13]; r3s=[3,9,11,15]
    r2k=[0,4,8,12,1,5,9,13,2,6,10,14,3,7,11,15]
    r3k=[0,8,4,12,2,10,6,14,1,9,5,13,3,11,7,15]
    for i in range(48):
        A,B,C,D=regs
        if i<16: f=f"(({D} ^ ({B} & ({C} ^ {D}))))"; k=i; s=r1s[i%4]; K=""
        elif i<32: f=f"(({B} & {C}) | ({B} & {D}) | ({C} & {D}))"; k=r2k[i-16]; s=r2s[i%4]; K=" + 0x5A827999u"
        else: f=f"({B} ^ {C} ^ {D})"; k=r3k[i-32]; s=r3s[i%4]; K=" + 0x6ED9EBA1u"
        emit(f"    {A} = rotl({A} + {f} + X[{k}]{K}, {s});")
        regs=[D,A,B,C]
    emit("    st[0] += a; st[1] += b; st[2] += c; st[3] += d;")
    emit("}")

def md5():
    T=[int(abs(math.sin(i+1))*2**32)&0xffffffff for i in range(64)]
    regs=['a','b','c','d']
    emit("static inline void md5Compress(uint32_t* st, const uint8_t* block) {")
    emit("    uint32_t X[16]; std::memcpy(X, block, 64);")
    emit("    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];")
    S=[[7,12,17,22],[5,9,14,20],[4,11,16,23],[6,10,15,21]]
    for i in range(64):
        A,B,C,D=regs
        r=i//16; j=i%16
        if r==0: f=f"({D} ^ ({B} & ({C} ^ {D})))"; k=j
        elif r==1: f=f"({C} ^ ({D} & ({B} ^ {C})))"; k=(1+5*j)%16
        elif r==2: f=f"({B} ^ {C} ^ {D})"; k=(5+3*j)%16
        else: f=f"({C} ^ ({B} | ~{D}))"; k=(7*j)%16
        emit(f"    {A} = {B} + rotl({A} + {f} + X[{k}] + 0x{T[i]:08X}u, {S[r][j%4]});")
        regs=[D,A,B,C]
    emit("    st[0] += a; st[1] += b; st[2] += c; st[3] += d;")
    emit("}")

RL=[list(range(16)),
 [7,4,13,1,10,6,15,3,12,0,9,5,2,14,11,8],
 [3,10,14,4,9,15,8,1,2,7,0,6,13,11,5,12],
 [1,9,11,10,0,8,12,4,13,3,7,15,14,5,6,2],
 [4,0,5,9,7,12,2,10,14,1,3,8,11,6,15,13]]
RR=[[5,14,7,0,9,2,11,4,13,6,15,8,1,10,3,12],
 [6,11,3,7,0,13,5,10,14,15,8,12,4,9,1,2],
 [15,5,1,3,7,14,6,9,11,8,12,2,10,0,4,13],
 [8,6,4,1,3,11,15,0,5,12,2,13,9,7,10,14],
 [12,15,10,4,1,5,8,7,6,2,13,14,0,3,9,11]]
SL=[[11,14,15,12,5,8,7,9,11,13,14,15,6,7,9,8],
 [7,6,8,13,11,9,7,15,7,12,15,9,11,7,13,12],
 [11,13,6,7,14,9,13,15,14,8,13,6,5,12,7,5],
 [11,12,14,15,14,15,9,8,9,14,5,6,8,6,5,12],
 [9,15,5,11,6,8,13,12,5,12,13,14,11,8,5,6]]
SR=[[8,9,9,11,13,15,15,5,7,7,8,11,14,14,12,6],
 [9,13,15,7,12,8,9,11,7,7,12,7,6,15,13,11],
 [9,7,15,11,8,6,6,14,12,13,5,14,13,13,7,5],
 [15,5,8,11,14,14,6,14,6,9,12,9,12,5,15,8],
 [8,5,12,9,12,5,14,6,8,13,6,5,15,13,11,11]]
KL=["0","0x5A827999u","0x6ED9EBA1u","0x8F1BBCDCu","0xA953FD4Eu"]
KR160=["0x50A28BE6u","0x5C4DD124u","0x6D703EF3u","0x7A6D76E9u","0"]
KR128=["0x50A28BE6u","0x5C4DD124u","0x6D703EF3u","0"]
def fn(n,x,y,z):
    return {1:f"({x} ^ {y} ^ {z})",2:f"({z} ^ ({x} & ({y} ^ {z})))",3:f"(({x} | ~{y}) ^ {z})",
            4:f"({y} ^ ({z} & ({x} ^ {y})))",5:f"({x} ^ ({y} | ~{z}))"}[n]
def step4(regs, n, k, K, s):
    A,B,C,D=regs
    kk = f" + {K}" if K!="0" else ""
    emit(f"    {A} = rotl({A} + {fn(n,B,C,D)} + X[{k}]{kk}, {s});")
    return [D,A,B,C]
def step5(regs, n, k, K, s):
    A,B,C,D,E=regs
    kk = f" + {K}" if K!="0" else ""
    emit(f"    {A} = rotl({A} + {fn(n,B,C,D)} + X[{k}]{kk}, {s}) + {E}; {C} = rotl({C}, 10);")
    return [E,A,B,C,D]

def rmd128(name, is256):
    emit(f"static inline void {name}(uint32_t* st, const uint8_t* block) {{")
    emit("    uint32_t X[16]; std::memcpy(X, block, 64);")
    if is256:
        emit("    uint32_t a1 = st[0], b1 = st[1], c1 = st[2], d1 = st[3];")
        emit("    uint32_t a2 = st[4], b2 = st[5], c2 = st[6], d2 = st[7];")
    else:
        emit("    uint32_t a1 = st[0], b1 = st[1], c1 = st[2], d1 = st[3];")
        emit("    uint32_t a2 = a1, b2 = b1, c2 = c1, d2 = d1;")
    L=['a1','b1','c1','d1']; R=['a2','b2','c2','d2']
    for r in range(4):
        for j in range(16):
            L=step4(L, r+1, RL[r][j], KL[r], SL[r][j])
            R=step4(R, 4-r, RR[r][j], KR128[r], SR[r][j])
        if is256:
            # exchange register A,B,C,D (r) between lines
            L[r],R[r]=R[r],L[r]
    if is256:
        for i in range(4): emit(f"    st[{i}] += {L[i]}; st[{i+4}] += {R[i]};")
    else:
        emit(f"    const uint32_t t = st[1] + {L[2]} + {R[3]};")
        emit(f"    st[1] = st[2] + {L[3]} + {R[0]};")
        emit(f"    st[2] = st[3] + {L[0]} + {R[1]};")
        emit(f"    st[3] = st[0] + {L[1]} + {R[2]};")
        emit(f"    st[0] = t;")
    emit("}")

def rmd160(name, is320):
    emit(f"static inline void {name}(uint32_t* st, const uint8_t* block) {{")
    emit("    uint32_t X[16]; std::memcpy(X, block, 64);")
    emit("    uint32_t a1 = st[0], b1 = st[1], c1 = st[2], d1 = st[3], e1 = st[4];")
    if is320:
        emit("    uint32_t a2 = st[5], b2 = st[6], c2 = st[7], d2 = st[8], e2 = st[9];")
    else:
        emit("    uint32_t a2 = a1, b2 = b1, c2 = c1, d2 = d1, e2 = e1;")
    L=['a1','b1','c1','d1','e1']; R=['a2','b2','c2','d2','e2']
    swaps=[1,3,0,2,4]
    for r in range(5):
        for j in range(16):
            L=step5(L, r+1, RL[r][j], KL[r], SL[r][j])
            R=step5(R, 5-r, RR[r][j], KR160[r], SR[r][j])
        if is320:
            x=swaps[r]; L[x],R[x]=R[x],L[x]
    if is320:
        for i in range(5): emit(f"    st[{i}] += {L[i]}; st[{i+5}] += {R[i]};")
    else:
        emit(f"    const uint32_t t = st[1] + {L[2]} + {R[3]};")
        emit(f"    st[1] = st[2] + {L[3]} + {R[4]};")
        emit(f"    st[2] = st[3] + {L[4]} + {R[0]};")
        emit(f"    st[3] = st[4] + {L[0]} + {R[1]};")
        emit(f"    st[4] = st[0] + {L[1]} + {R[2]};")
        emit(f"    st[0] = t;")
    emit("}")

def sha():
    emit("static inline void shaCompress(uint32_t* st, const uint8_t* block, bool rotate) {")
    emit("    uint32_t W[80]; ExpandSHABlock(W, block, rotate);")
    emit("    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];")
    regs=['a','b','c','d','e']
    for t in range(80):
        A,B,C,D,E=regs
        if t<20: f=f"({D} ^ ({B} & ({C} ^ {D})))"; K="0x5A827999u"
        elif t<40: f=f"({B} ^ {C} ^ {D})"; K="0x6ED9EBA1u"
        elif t<60: f=f"(({B} & {C}) | ({D} & ({B} | {C})))"; K="0x8F1BBCDCu"
        else: f=f"({B} ^ {C} ^ {D})"; K="0xCA62C1D6u"
        emit(f"    {E} += rotl({A}, 5) + {f} + W[{t}] + {K}; {B} = rotl({B}, 30);")
        regs=[E,A,B,C,D]
    emit("    st[0] += a; st[1] += b; st[2] += c; st[3] += d; st[4] += e;")
    emit("}")

md4(); md5(); rmd128("rmd128Compress", False); rmd128("rmd256Compress", True)
rmd160("rmd160Compress", False); rmd160("rmd320Compress", True); sha()
import pathlib
import sys
# The file to write: the argument, else the one in the tree.
target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
    pathlib.Path(__file__).resolve().parent.parent / "src" / "md4_line_rounds.inc"
open(target, 'w').write(
"// Compression functions of the MD4 line, every step written out. Generated from the\n// round tables of each algorithm (message word order, shifts, constants).\n// NOLINTBEGIN\n"+"\n".join(out)+"\n// NOLINTEND\n")
