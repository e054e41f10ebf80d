import sys,os; os.makedirs(sys.argv[1],exist_ok=True); open(os.path.join(sys.argv[1],"manifest.txt"),"w").close()
